// The handlers of the two platform method channels: the window channel
// "did.odizorer.edizoze" and the VPN control channel "der.odurirod.eva", with
// the detached worker threads that carry "vpnSetup", "vpnStart" and "vpnStop".
// They are written against ControlWindow, the little the host window offers
// them, so they can be exercised without a real window.
#ifndef VPN_CONTROL_CHANNEL_H_
#define VPN_CONTROL_CHANNEL_H_

#include <memory>

#include "ui/encodable_value.h"
#include "ui/method_call.h"
#include "ui/method_result.h"
#include "vpn/vpn_manager.h"

namespace devozore {

inline constexpr char kWindowChannelName[] = "did.odizorer.edizoze";
inline constexpr char kVpnChannelName[] = "der.odurirod.eva";

using ChannelCall = ui::MethodCall<ui::EncodableValue>;
using ChannelResult = ui::MethodResult<ui::EncodableValue>;

// What the handlers need of the host window; the host window implements it.
// All three are called on the platform thread only.
class ControlWindow {
 public:
  virtual ~ControlWindow() = default;
  // "showMainWindow": shows the top-level window, brings it to the
  // foreground and gives it the focus; nothing when there is no native
  // window.
  virtual void ShowAndFocus() = 0;
  // "exitApp": makes closing end the application, then destroys the native
  // window (when there is one), which runs the window's destroy path before
  // it returns. The caller touches the window no more afterwards.
  virtual void EndApplication() = 0;
  // The window's manager. Workers take a copy of it, which shares its state,
  // so they never reach back into the window: the window may be destroyed
  // while workers still run.
  virtual const VpnManager& vpn_manager() const = 0;
};

// Handler of "der.odurirod.eva", on the platform thread. `window` must not be
// null; `call` is read only during the call. Answers "showMainWindow",
// "getLogFilePath", INVALID_ARGUMENTS and unknown names before returning;
// hands the result of "vpnSetup", "vpnStart" and "vpnStop" to a new detached
// worker and returns at once. When no worker thread can be created, answers
// the method's own error code with "Worker thread could not be started".
//
// The worker methods, each run by one detached thread that owns the call's
// result and a copy of the manager (and, for "vpnStart", a deep copy of the
// argument map), answers once and ends:
//
//   method    operation   error code        success text   on failure
//   vpnSetup  Setup()     VPN_SETUP_FAILED  "ok"           the error
//   vpnStart  Start(map)  VPN_START_FAILED  "VPN Started"  the error
//   vpnStop   Stop()      VPN_STOP_FAILED   "VPN Stopped"  the success text,
//                                                          after the line
//                                                          "vpnStop failed: "
//                                                          <message> "\n" on
//                                                          the debugger output
//
// The error's message is the manager's, unchanged. Only "vpnStart" reads its
// arguments: none at all answers INVALID_ARGUMENTS "vpnStart requires
// arguments", anything but a map INVALID_ARGUMENTS "vpnStart expects a map",
// both without a worker.
void HandleVpnChannelCall(ControlWindow* window, const ChannelCall& call,
                          std::unique_ptr<ChannelResult> result);

// Writes zeros over every string and byte list among the values of
// `arguments`, however deeply nested in lists and maps; sizes stay, and keys
// (names, not secrets) are left as they are. A worker wipes its copy of the
// call's arguments, which hold the user's token, before it frees them.
void WipeArgumentValues(ui::EncodableMap& arguments);

// Handler of "did.odizorer.edizoze", on the platform thread; always answers
// before it returns, after the window's effect. "exitApp" destroys the
// top-level window synchronously.
void HandleWindowChannelCall(ControlWindow* window, const ChannelCall& call,
                             std::unique_ptr<ChannelResult> result);

}  // namespace devozore

#endif  // VPN_CONTROL_CHANNEL_H_
