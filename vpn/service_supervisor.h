// ServiceSupervisor: makes sure the local VPN service runs. It asks the
// Service Control Manager, runs the service folder's install script elevated
// when the service is not running, and waits for the service to come up.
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
  // `service_dir` holds install_service.bat (empty when unknown);
  // `service_name` is the service's name with the Service Control Manager.
  // `system` must not be null.
  ServiceSupervisor(std::shared_ptr<const VpnSystem> system,
                    std::filesystem::path service_dir,
                    std::wstring service_name);

  // Checks the Service Control Manager, runs the install script when the
  // service is not running and waits up to 30 s for it. Blocks for the life
  // of the script plus the wait; call it on a worker thread.
  OpResult Setup() const;
  // True only when the service is in the running state; every failure of the
  // query counts as not running.
  bool IsServiceRunning() const;
  // Runs install_service.bat elevated and hidden through the full path of
  // cmd.exe, with the parameters /c ""<script>"" (cmd strips the outer pair
  // of quotes and keeps the inner ones, so a script path holding blanks or
  // "&" stays one word) and the service folder as the working folder; waits
  // for it without a time limit and checks its exit code. cmd.exe is never
  // looked up along the search path: without a system folder this fails
  // with "Failed to run install_service.bat, error: 3".
  OpResult InstallService() const;
  // Polls IsServiceRunning every 500 ms on the seam's monotonic clock; once
  // `limit_ms` has passed, one last query decides.
  bool WaitForServiceRunning(uint32_t limit_ms) const;

 private:
  std::shared_ptr<const VpnSystem> system_;
  std::filesystem::path service_dir_;
  std::wstring service_name_;
};

}  // namespace devozore

#endif  // VPN_SERVICE_SUPERVISOR_H_
