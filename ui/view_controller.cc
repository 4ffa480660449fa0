/*
 * Wraps the engine's view-controller handle. The constructor builds an Engine, hands its handle to
 * a new controller and wraps that controller's view; every other method forwards to the controller
 * only while the handle is non-null.
 */
#include "ui/view_controller.h"

#include <iostream>

namespace ui {

HWND View::GetHWND() const { return UiDesktopViewGetHWND(view_); }

ViewController::ViewController(int32_t width, int32_t height,
                               const EngineProject& project)
    : engine_(std::make_shared<Engine>(project)) {
  // TakeEngineHandle passes the engine to the controller, so destroying the controller is what
  // ends it; engine_ keeps the Engine object alive either way.
  controller_ =
      UiDesktopViewControllerCreate(width, height, engine_->TakeEngineHandle());
  if (controller_ == nullptr) {
    std::cerr << "Failed to create view controller." << std::endl;
    return;
  }
  view_ = std::make_unique<View>(UiDesktopViewControllerGetView(controller_));
}

ViewController::~ViewController() {
  if (controller_ != nullptr) {
    UiDesktopViewControllerDestroy(controller_);
  }
}

void ViewController::ForceRedraw() {
  if (controller_ != nullptr) {
    UiDesktopViewControllerForceRedraw(controller_);
  }
}

std::optional<LRESULT> ViewController::HandleTopLevelWindowProc(HWND window,
                                                                UINT message,
                                                                WPARAM wparam,
                                                                LPARAM lparam) {
  // Without a controller nothing is offered, so the caller handles the message itself.
  if (controller_ == nullptr) return std::nullopt;
  LRESULT result = 0;
  if (UiDesktopViewControllerHandleTopLevelWindowProc(
          controller_, window, message, wparam, lparam, &result)) {
    return result;
  }
  return std::nullopt;
}

}  // namespace ui
