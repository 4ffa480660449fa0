// ServiceSupervisor: makes sure the local VPN service runs. It reads the
// service's state from the Service Control Manager and acts on it: waits for
// a service that is starting or stopping, starts a stopped one that this
// installation registered, and runs the service folder's install script
// elevated (the consent prompt) only when neither can help. It starts and
// elevates nothing from a service folder outside Program Files, where users
// other than administrators could change what runs as SYSTEM.
#ifndef VPN_SERVICE_SUPERVISOR_H_
#define VPN_SERVICE_SUPERVISOR_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "vpn/op_result.h"
#include "vpn/vpn_system.h"

namespace devozore {

// Immutable once built; every operation may run on several threads at once,
// and none throws for an expected failure.
class ServiceSupervisor {
 public:
  // `service_dir` holds install_service.bat and devozore_service.exe (empty
  // when unknown); `service_name` is the service's name with the Service
  // Control Manager. `system` must not be null.
  ServiceSupervisor(std::shared_ptr<const VpnSystem> system,
                    std::filesystem::path service_dir,
                    std::wstring service_name);

  // Reads the service's state and acts on it:
  //   running: success at once;
  //   start or continue pending: waits up to 30 s for running;
  //   stop pending: waits up to 30 s for it to stop ("DevozORE service did
  //     not stop in time" otherwise), then goes on as for stopped;
  //   stopped or paused, not disabled, and registered with exactly
  //     `service_dir`\devozore_service.exe: starts it without elevation and
  //     waits up to 30 s for running; a refused start runs the script;
  //   anything else (not installed, disabled, registered elsewhere, a read
  //     that failed): runs the install script, then waits up to 30 s.
  // Before it starts the service or runs the script, CheckServiceFolder must
  // pass; otherwise its failure is the answer and nothing is started.
  // Blocks for the life of the script plus the waits; call it on a worker
  // thread.
  OpResult Setup() const;
  // True only when the service is in the running state; every failure of the
  // query counts as not running.
  bool IsServiceRunning() const;
  // Succeeds when the service folder is known ("Service directory not
  // found" otherwise) and lies inside the Program Files folder the seam
  // reports, compared by text without regard to the case of ASCII letters
  // or "/" against "\" ("Service folder is not protected; install Devozore
  // with its installer" otherwise, also when Program Files is unknown).
  OpResult CheckServiceFolder() const;
  // Runs install_service.bat elevated and hidden through the full path of
  // cmd.exe, with the parameters /d /c ""<script>"" (no AutoRun command; cmd
  // strips the outer pair of quotes and keeps the inner ones, so a script
  // path holding blanks or "&" stays one word) and the service folder as the
  // working folder; waits for it without a time limit and checks its exit
  // code. Refuses, before any prompt, a folder that CheckServiceFolder
  // refuses and a script path holding "%" or "!", which cmd would expand
  // even inside quotes ("Service folder path holds % or !, which cmd would
  // expand"). cmd.exe is never looked up along the search path: without a
  // system folder this fails with "Failed to run install_service.bat,
  // error: 3".
  OpResult InstallService() const;
  // Polls the service's state every 500 ms on the seam's monotonic clock
  // until it runs; once `limit_ms` has passed, one last query decides.
  bool WaitForServiceRunning(uint32_t limit_ms) const;

 private:
  ServiceStatusOutcome ReadStatus() const;
  // Reads the status every 500 ms until `done` holds for a read or
  // `limit_ms` has passed; then one last read. Returns the last read.
  ServiceStatusOutcome PollStatus(
      uint32_t limit_ms, bool (*done)(const ServiceStatusOutcome&)) const;
  // For a stopped or paused service of this installation that is not
  // disabled, in a folder CheckServiceFolder accepted: asks the manager to
  // start it. True when the service was started
  // (or was found starting or running meanwhile); false when the script
  // has to do it.
  bool StartRegisteredService(const ServiceStatusOutcome& status) const;

  std::shared_ptr<const VpnSystem> system_;
  std::filesystem::path service_dir_;
  std::wstring service_name_;
};

// The folder rule of CheckServiceFolder, for whoever reports on it: true
// when `folder` lies inside `parent` by its text, `parent` with one trailing
// separator being a prefix of `folder` up to the case of ASCII letters and
// "/" against "\", so that "C:\Program Files Evil" is not inside
// "C:\Program Files". A "." or ".." component in `folder` could lead back
// out: never inside. An empty `parent` holds nothing.
bool IsInsideFolder(const std::filesystem::path& folder,
                    const std::filesystem::path& parent);

// True when `a` and `b` are the same text up to the case of ASCII letters
// and "/" against "\", as CommandLineRunsProgram compares programs.
bool IsSamePath(const std::filesystem::path& a, const std::filesystem::path& b);

// True when `command_line`, a service's registered command line, runs exactly
// `program`: the program part, quoted or not and followed by arguments or not,
// equals `program` up to the case of ASCII letters and the kind of path
// separator. An unquoted command line matches only a `program` without
// blanks (the manager would split it at the first blank it can), and a
// program in another folder never matches, even one whose folder name only
// starts with the same text.
bool CommandLineRunsProgram(
    const std::filesystem::path::string_type& command_line,
    const std::filesystem::path& program);

}  // namespace devozore

#endif  // VPN_SERVICE_SUPERVISOR_H_
