#include "runner/host_window.h"

#include <utility>

#include "runner/single_instance.h"
#include "ui/plugin_registration.h"
#include "ui/standard_method_codec.h"
#include "vpn/vpn_system_win.h"

namespace devozore {

namespace {

// The wParam with which the quit request's window posts the request to
// itself: ended once the answer has gone back.
constexpr WPARAM kEndNow = 1;

}  // namespace

HostWindow::HostWindow(const ui::EngineProject& project, FirstFrame first_frame)
    : engine_project_(project),
      vpn_manager_(std::make_shared<VpnSystemWin>()),
      first_frame_(first_frame) {}

HostWindow::~HostWindow() = default;

bool HostWindow::OnCreated() {
  if (!Win32Window::OnCreated()) return false;
  const RECT frame = ClientBounds();
  view_controller_ = std::make_unique<ui::ViewController>(
      frame.right - frame.left, frame.bottom - frame.top, engine_project_);
  if (!view_controller_->GetEngine() || !view_controller_->GetView()) {
    return false;
  }
  ui::RegisterPluginLibraries(view_controller_->GetEngine().get());
  AttachChildView(view_controller_->GetView()->GetHWND());

  ui::BinaryMessenger* messenger =
      view_controller_->GetEngine()->GetMessenger();
  const ui::StandardMethodCodec* codec = &ui::StandardMethodCodec::Shared();
  window_channel_ =
      std::make_unique<Channel>(messenger, kWindowChannelName, codec);
  window_channel_->SetCallHandler(
      [this](const ChannelCall& call, std::unique_ptr<ChannelResult> result) {
        HandleWindowChannelCall(this, call, std::move(result));
      });
  vpn_channel_ = std::make_unique<Channel>(messenger, kVpnChannelName, codec);
  vpn_channel_->SetCallHandler(
      [this](const ChannelCall& call, std::unique_ptr<ChannelResult> result) {
        HandleVpnChannelCall(this, call, std::move(result));
      });

  view_controller_->GetEngine()->SetNextFrameCallback([this] {
    if (first_frame_ == FirstFrame::kShowsWindow) Show();
    first_frame_drawn_ = true;
  });
  view_controller_->ForceRedraw();
  return true;
}

void HostWindow::StopVpnLeftRunning() {
  static_cast<void>(vpn_manager_.StopOnWindowThread());
}

void HostWindow::OnDestroying() {
  // The teardown runs on the window thread, so the service may hold it only
  // briefly: the application still ends when the service never answers.
  first_frame_drawn_ = false;
  if (view_controller_) static_cast<void>(vpn_manager_.StopOnWindowThread());
  // reset() clears the member before the controller (and the engine) ends.
  view_controller_.reset();
  Win32Window::OnDestroying();
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam,
                                  LPARAM lparam) noexcept {
  if (view_controller_) {
    const std::optional<LRESULT> result =
        view_controller_->HandleTopLevelWindowProc(window, message, wparam,
                                                   lparam);
    if (result) return *result;
  }
  const UINT show_request = ShowRunningInstanceMessage();
  if (show_request != 0 && message == show_request) {
    return OnShowRequest(window, wparam);
  }
  const UINT quit_request = QuitRunningInstanceMessage();
  if (quit_request != 0 && message == quit_request) {
    return OnQuitRequest(window, wparam);
  }
  if (message == WM_FONTCHANGE && view_controller_) {
    view_controller_->GetEngine()->ReloadSystemFonts();
  }
  return Win32Window::HandleMessage(window, message, wparam, lparam);
}

LRESULT HostWindow::OnShowRequest(HWND window, WPARAM wparam) noexcept {
  // A later launch of the program: it ends once answered. Until the first
  // frame (or once the window is being torn down) there is nothing to show,
  // and the launch asks again.
  if (!first_frame_drawn_) return 0;
  if (wparam == kConfirmOnly) return SingleInstance::kDoneAnswer;
  // Started again, the program is expected back as it was before it was
  // minimized.
  if (IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
  ShowAndFocus();
  return SingleInstance::kDoneAnswer;
}

LRESULT HostWindow::OnQuitRequest(HWND window, WPARAM wparam) noexcept {
  if (!first_frame_drawn_) return 0;
  // The teardown waits for the local service, longer than "--quit" waits
  // for an answer: it runs from the queue, after the answer.
  if (wparam == kEndNow) {
    EndApplication();
    return 0;
  }
  if (!PostMessageW(window, QuitRunningInstanceMessage(), kEndNow, 0)) {
    return 0;
  }
  return SingleInstance::kDoneAnswer;
}

}  // namespace devozore
