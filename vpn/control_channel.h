// The handlers of the two platform method channels: the window channel
// "did.odizorer.edizoze" and the VPN control channel "der.odurirod.eva", with
// the detached worker threads that carry "vpnSetup", "vpnStart" and "vpnStop".
// They are written against ControlWindow, the little the host window offers
// them, so they can be exercised without a real window.
#ifndef VPN_CONTROL_CHANNEL_H_
#define VPN_CONTROL_CHANNEL_H_

#include <memory>

#include "client/encodable_value.h"
#include "client/method_call.h"
#include "client/method_result.h"
#include "vpn/vpn_manager.h"
#include "vpn/vpn_system.h"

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
  // The top-level native window, or null when there is none.
  virtual NativeWindow NativeHandle() const = 0;
  // Whether closing the window ends the application (otherwise it hides).
  virtual void SetCloseEndsApp(bool close_ends_app) = 0;
  // The window's manager. Workers take a copy of it, which shares its state,
  // so they never reach back into the window: the window may be destroyed
  // while workers still run.
  virtual const VpnManager& vpn_manager() const = 0;
};

// The package a worker thread owns from its start until it ends. The reply is
// sent first; then the job (and with it the result and the arguments) is
// released by the worker.
struct VpnJob {
  // A copy of the window's manager, sharing its constant state and seam.
  VpnManager manager;
  std::unique_ptr<ChannelResult> result;
  // A deep copy of the call's argument map; filled for "vpnStart" only.
  ui::EncodableMap arguments;
};

// What "showMainWindow" does on either channel: shows the window, brings it
// to the foreground and focuses it; nothing when there is no native window.
// Platform thread only.
void ShowMainWindow(const ControlWindow& window);

// Handler of "der.odurirod.eva", on the platform thread. `window` must not be
// null; `call` is read only during the call. Answers "showMainWindow",
// "getLogFilePath", INVALID_ARGUMENTS and unknown names before returning;
// hands the result of "vpnSetup", "vpnStart" and "vpnStop" to a new detached
// worker and returns at once. When no worker thread can be created, answers
// the method's own error code with "Worker thread could not be started".
void HandleVpnChannelCall(ControlWindow* window, const ChannelCall& call,
                          std::unique_ptr<ChannelResult> result);

// Handler of "did.odizorer.edizoze", on the platform thread; always answers
// before it returns. "exitApp" destroys the top-level window synchronously.
void HandleWindowChannelCall(ControlWindow* window, const ChannelCall& call,
                             std::unique_ptr<ChannelResult> result);

// Bodies of the worker threads; each owns its job, answers once and releases
// the job. They block for as long as the manager's operation takes.
void RunSetupJob(std::unique_ptr<VpnJob> job);
void RunStartJob(std::unique_ptr<VpnJob> job);
void RunStopJob(std::unique_ptr<VpnJob> job);

}  // namespace devozore

#endif  // VPN_CONTROL_CHANNEL_H_
