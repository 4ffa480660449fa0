// SingleInstance: one devozore.exe per signed-in user. The first process of
// a user holds a mutex named after the user's SID in the session's "Local"
// namespace; a later launch finds that instance's window, asks it to show
// and focus itself, and ends without touching the engine or the local
// service. A SingleInstance is made and destroyed on the thread that enters
// the process (a mutex belongs to the thread that took it).
//
// Why "Local" and the SID: that namespace is per session, so every
// signed-in user has an instance of their own, and a user signed in twice
// (console and remote) gets one in each session, where its window can be
// seen; the SID in the name keeps apart two users whose programs share one
// session (run as another user), whose windows the class name alone would
// confuse.
#ifndef RUNNER_SINGLE_INSTANCE_H_
#define RUNNER_SINGLE_INSTANCE_H_

#include <windows.h>

#include <chrono>
#include <string>

#include "vpn/vpn_system_win_handles.h"

namespace devozore {

// What a launch turned out to be.
enum class InstanceRole {
  kFirst,       // no other instance runs: start normally
  kHandedOver,  // the running instance showed its window: exit 0
  kNoAnswer,    // an instance runs but never showed its window in time
};

class SingleInstance {
 public:
  // How long a launch waits for a running instance that is still starting
  // (or going away) before it gives up.
  static constexpr std::chrono::milliseconds kWaitForRunning{10000};
  // The answer of a window that showed and focused itself on
  // ShowRunningInstanceMessage; anything else means "not ready".
  static constexpr LRESULT kShownAnswer = 0x0D0E;

  // Claims the user's instance, blocking up to kWaitForRunning while another
  // instance holds it but cannot show its window yet (still starting, or
  // destroying its window). An instance that ended or crashed (an abandoned
  // mutex) leaves the claim to this launch. When the user's SID or the mutex
  // cannot be had, this launch starts normally (kFirst): better a second
  // instance than none. Calls AllowSetForegroundWindow for the running
  // instance's process before asking it to show itself. `wait` replaces
  // kWaitForRunning (tests shorten it).
  explicit SingleInstance(std::chrono::milliseconds wait = kWaitForRunning);
  // Releases the mutex when this launch holds it; the next launch then
  // starts normally.
  ~SingleInstance();

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  InstanceRole role() const { return role_; }
  // The exit code of a launch that found a running instance: 0 when it showed
  // its window; 1, with a line on standard error, when it never did.
  int LaterLaunchExitCode() const;

 private:
  KernelHandle mutex_;
  bool owned_ = false;
  InstanceRole role_ = InstanceRole::kFirst;
};

// The registered window message (0 when it cannot be registered) that a
// later launch sends to the running instance's top-level window. The window
// answers kShownAnswer after showing and focusing itself, as
// "showMainWindow" does, or 0 while it has nothing to show yet.
UINT ShowRunningInstanceMessage();

// The current user's SID as text ("S-1-5-21-..."), empty when unavailable.
std::wstring CurrentUserSid();

// True when process `process_id` runs in this process's session as the
// same user. False when it cannot be told (e.g. another user's process).
bool IsSameUserAndSession(DWORD process_id);

}  // namespace devozore

#endif  // RUNNER_SINGLE_INSTANCE_H_
