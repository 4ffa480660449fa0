// ViewController and View: the engine's view controller, which takes the
// engine over, starts it and ends it with itself, and the view it shows in
// a child window. The host window owns the controller; everything here runs
// on the window thread.
#ifndef UI_VIEW_CONTROLLER_H_
#define UI_VIEW_CONTROLLER_H_

#include <cstdint>
#include <memory>
#include <optional>

#include "ui/engine.h"
#include "ui/engine_api.h"
#include "ui/engine_project.h"

namespace ui {

class View {
 public:
  explicit View(UiDesktopViewRef view) : view_(view) {}
  virtual ~View() = default;

  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The view's child window.
  HWND GetHWND() const;

 private:
  UiDesktopViewRef view_;
};

class ViewController {
 public:
  // Creates the engine from `project` and a controller of `width` x
  // `height` physical pixels that takes the engine over. When the engine
  // refuses, writes "Failed to create view controller." to standard error;
  // the controller then keeps its engine but has no view.
  ViewController(int32_t width, int32_t height, const EngineProject& project);
  // Destroys the controller (which ends the engine), then the view, then
  // this object's share of the Engine.
  virtual ~ViewController();

  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // Never null once constructed.
  std::shared_ptr<Engine> GetEngine() const { return engine_; }
  // Null when the controller could not be created.
  View* GetView() const { return view_.get(); }

  // Asks the engine for a new frame; does nothing without a controller.
  void ForceRedraw();

  // Offers a message of the top-level window to the engine. Holds the result
  // to return when the engine consumed the message; empty when it did not,
  // or when there is no controller.
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message,
                                                  WPARAM wparam, LPARAM lparam);

 private:
  UiDesktopViewControllerRef controller_ = nullptr;
  std::shared_ptr<Engine> engine_;
  std::unique_ptr<View> view_;
};

}  // namespace ui

#endif  // UI_VIEW_CONTROLLER_H_
