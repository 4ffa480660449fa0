// HostWindow: the application's one top-level window. Its client area is
// filled by the engine's view; it owns the view controller, the two method
// channels of the control interface and the VpnManager, and it gives every
// window message to the engine first. Window (platform) thread only.
#ifndef RUNNER_HOST_WINDOW_H_
#define RUNNER_HOST_WINDOW_H_

#include <memory>

#include "runner/win32_window.h"
#include "ui/call_channel.h"
#include "ui/encodable_value.h"
#include "ui/engine_project.h"
#include "ui/view_controller.h"
#include "vpn/control_channel.h"
#include "vpn/vpn_manager.h"

namespace devozore {

// Whether the engine's first frame shows the window.
enum class FirstFrame {
  kShowsWindow,
  kLeavesWindowHidden,  // "--hidden": shown later by "showMainWindow" or a
                        // later plain launch
};

class HostWindow : public Win32Window, public ControlWindow {
 public:
  // Copies the project and builds the VpnManager (which computes its paths
  // and creates the data folders); creates nothing on the screen.
  explicit HostWindow(const ui::EngineProject& project,
                      FirstFrame first_frame = FirstFrame::kShowsWindow);
  ~HostWindow() override;

  // Stops a VPN that an earlier run of the program left running (it ended
  // without its teardown: killed, crashed, or cut off by the end of the
  // session) with VpnManager::StopOnWindowThread: it blocks the calling
  // thread for at most 2 s, whatever the local service does, and its outcome
  // changes nothing. Called once, before Create.
  void StopVpnLeftRunning();

  // ControlWindow, for the channel handlers.
  void ShowAndFocus() override { Win32Window::ShowAndFocus(); }
  void EndApplication() override { Win32Window::EndApplication(); }
  const VpnManager& vpn_manager() const override { return vpn_manager_; }

 protected:
  // The engine sees every message first; ShowRunningInstanceMessage goes to
  // OnShowRequest and QuitRunningInstanceMessage to OnQuitRequest;
  // WM_FONTCHANGE makes the engine reload its fonts; the rest goes to
  // Win32Window.
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam,
                        LPARAM lparam) noexcept override;
  // Creates the view controller and engine, registers the plug-ins, makes the
  // view the child, opens both channels and asks for a first frame, after
  // which the window is shown. False when the controller has no engine or
  // view (the controller wrote its own error line).
  bool OnCreated() override;
  // Once the engine has run (the user may have started the VPN through it),
  // stops the VPN synchronously with VpnManager::StopOnWindowThread, waiting
  // at most 2 s (the result is ignored); then releases the view controller,
  // which ends the engine. The Destroy that Create runs first finds no engine
  // and sends nothing.
  void OnDestroying() override;

 private:
  using Channel = ui::CallChannel<ui::EncodableValue>;

  // A later launch asks the running instance to show itself. Once the first
  // frame is drawn, shows and focuses the window as "showMainWindow" does
  // (restoring it when minimized), or only answers for kConfirmOnly; answers
  // SingleInstance::kDoneAnswer then, 0 before.
  LRESULT OnShowRequest(HWND window, WPARAM wparam) noexcept;
  // "--quit" asks the running instance to end. Once the first frame is
  // drawn, answers SingleInstance::kDoneAnswer and posts the request to the
  // window again with kEndNow, which ends the application as "exitApp" does
  // once the answer has gone back. Answers 0 before the first frame, or when
  // the post fails.
  LRESULT OnQuitRequest(HWND window, WPARAM wparam) noexcept;

  ui::EngineProject engine_project_;
  std::unique_ptr<ui::ViewController> view_controller_;
  std::unique_ptr<Channel> window_channel_;
  std::unique_ptr<Channel> vpn_channel_;
  VpnManager vpn_manager_;
  const FirstFrame first_frame_;
  // Set once the first frame is drawn, cleared by teardown: until then a
  // later launch or "--quit" finds nothing to show or end yet, and asks
  // again.
  bool first_frame_drawn_ = false;
};

}  // namespace devozore

#endif  // RUNNER_HOST_WINDOW_H_
