// SingleInstance: one devozore.exe per signed-in user. The first process of
// a user holds a mutex named after the user's SID in the session's "Local"
// namespace; a later launch finds that instance's window, asks it to show
// and focus itself (or, for "--hidden", only to confirm that it runs), and
// ends without touching the engine or the local service. "--quit" finds it
// the same way and asks it to end (QuitRunningInstance). A SingleInstance
// is made and destroyed on the thread that enters the process (a mutex
// belongs to the thread that took it).
//
// Why "Local" and the SID: that namespace is per session, so every
// signed-in user has an instance of their own, and a user signed in twice
// (console and remote) gets one in each session, where its window can be
// seen; the SID in the name keeps apart two users whose programs share one
// session (run as another user), whose windows the class name alone would
// confuse.
//
// Any program of the user's session can send these messages, as it can end
// the program with taskkill: they ask nothing of the instance that the user
// could not ask through the program itself.
#ifndef RUNNER_SINGLE_INSTANCE_H_
#define RUNNER_SINGLE_INSTANCE_H_

#include <windows.h>

#include <chrono>
#include <string>

#include "base/win/scoped_handles.h"

namespace devozore {

// What a launch turned out to be.
enum class InstanceRole {
  kFirst,       // no other instance runs: start normally
  kHandedOver,  // the running instance did what was asked: exit 0
  kNoAnswer,    // an instance runs but never did what was asked in time
};

// What a launch that finds a running instance asks of it.
enum class InstanceRequest {
  kShow,     // a plain launch: show and focus the window
  kConfirm,  // "--hidden": only confirm that it runs; nothing visible changes
  kQuit,     // "--quit": end as "exitApp" does
};

class SingleInstance {
 public:
  // How long a launch waits for a running instance that is still starting
  // (or going away) before it gives up; "--quit" also waits this long, in
  // all, for the instance's process to end.
  static constexpr std::chrono::milliseconds kWaitForRunning{10000};
  // The answer of a window that did what ShowRunningInstanceMessage or
  // QuitRunningInstanceMessage asked; anything else means "not ready".
  static constexpr LRESULT kDoneAnswer = 0x0D0E;

  // Claims the user's instance, blocking up to `wait` while another
  // instance holds it but cannot do `request` yet (still starting, or
  // destroying its window). An instance that ended or crashed (an abandoned
  // mutex) leaves the claim to this launch. When the user's SID or the mutex
  // cannot be had, this launch starts normally (kFirst): better a second
  // instance than none. For kShow, calls AllowSetForegroundWindow for the
  // running instance's process before asking it to show itself.
  explicit SingleInstance(InstanceRequest request = InstanceRequest::kShow,
                          std::chrono::milliseconds wait = kWaitForRunning);
  // Releases the mutex when this launch holds it; the next launch then
  // starts normally.
  ~SingleInstance();

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  InstanceRole role() const { return role_; }
  // The exit code of a launch that found a running instance: 0 when it did
  // what was asked; 1, with a line on standard error, when it never did.
  int LaterLaunchExitCode() const;
  // For kQuit after kHandedOver: the process of the instance that agreed to
  // end, opened (to wait for and to identify) before it was asked. Null
  // otherwise.
  HANDLE running_process() const { return running_process_.get(); }

 private:
  KernelHandle mutex_;
  KernelHandle running_process_;
  bool owned_ = false;
  InstanceRequest request_;
  InstanceRole role_ = InstanceRole::kFirst;
};

// "--quit": asks the running instance of this user and session to end, and
// waits until its process has ended, all within `wait`. Returns 0 when it
// ended or when none was running; 1, with one line on standard error, when
// it did not answer or did not end in time. Starts nothing and sends
// nothing to the local service.
int QuitRunningInstance(
    std::chrono::milliseconds wait = SingleInstance::kWaitForRunning);

// The wParam of ShowRunningInstanceMessage.
inline constexpr WPARAM kShowAndFocus = 0;
inline constexpr WPARAM kConfirmOnly = 1;

// The registered window message (0 when it cannot be registered) that a
// later launch sends to the running instance's top-level window, with
// kShowAndFocus or kConfirmOnly. The window answers kDoneAnswer after
// showing and focusing itself, as "showMainWindow" does (or at once for
// kConfirmOnly), or 0 while it has nothing to show yet.
UINT ShowRunningInstanceMessage();

// The registered window message (0 when it cannot be registered) that
// "--quit" sends to the running instance's top-level window. The window
// answers kDoneAnswer and then ends the application as "exitApp" does, or
// answers 0 while it is still starting or already ending.
UINT QuitRunningInstanceMessage();

// For a report on the running instance, without claiming or asking it
// anything: the process id of a top-level window of the host's class that
// belongs to this user in this session, or 0 when there is none.
DWORD RunningInstanceProcessId();

// True when some process holds this user's instance claim in this session
// (the mutex exists), which a starting or ending instance does before or
// after it has a window. Opens the mutex only to see that it exists.
bool InstanceClaimHeld();

// The current user's SID as text ("S-1-5-21-..."), empty when unavailable.
std::wstring CurrentUserSid();

// True when process `process_id` runs in this process's session as the
// same user. False when it cannot be told (e.g. another user's process).
bool IsSameUserAndSession(DWORD process_id);

}  // namespace devozore

#endif  // RUNNER_SINGLE_INSTANCE_H_
