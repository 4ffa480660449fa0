#include "vpn/service_supervisor.h"

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "vpn/service_contract.h"

namespace devozore {
namespace {

constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorCancelled = 1223;

std::filesystem::path::string_type NativeText(std::string_view ascii) {
  return {ascii.begin(), ascii.end()};
}

// The elevated, hidden launch of `script` through `system_folder`\cmd.exe
// with the parameters /c ""<script>"".
ElevatedLaunch MakeInstallLaunch(const std::filesystem::path& system_folder,
                                 const std::filesystem::path& script,
                                 const std::filesystem::path& working_folder) {
  ElevatedLaunch launch;
  launch.program = system_folder / "cmd.exe";
  launch.parameters = NativeText("/c \"\"");
  launch.parameters += script.native();
  launch.parameters += NativeText("\"\"");
  launch.working_folder = working_folder;
  launch.hidden = true;
  return launch;
}

}  // namespace

ServiceSupervisor::ServiceSupervisor(std::shared_ptr<const VpnSystem> system,
                                     std::filesystem::path service_dir,
                                     std::wstring service_name)
    : system_(std::move(system)),
      service_dir_(std::move(service_dir)),
      service_name_(std::move(service_name)) {}

OpResult ServiceSupervisor::Setup() const {
  if (IsServiceRunning()) return OpResult::Success();
  OpResult installed = InstallService();
  if (!installed.ok) return installed;
  if (WaitForServiceRunning(kServiceStartLimitMs)) return OpResult::Success();
  return OpResult::Failure("DevozORE service did not start in time");
}

bool ServiceSupervisor::IsServiceRunning() const {
  return system_->IsServiceRunning(service_name_);
}

OpResult ServiceSupervisor::InstallService() const {
  if (service_dir_.empty()) {
    return OpResult::Failure("Service directory not found");
  }
  const VpnSystem& system = *system_;
  const std::filesystem::path script = service_dir_ / kInstallScriptName;
  if (!system.PathExists(script)) {
    return OpResult::Failure("install_service.bat not found");
  }
  const std::filesystem::path system_folder = system.SystemFolder();
  if (system_folder.empty()) {
    return OpResult::Failure("Failed to run install_service.bat, error: " +
                             std::to_string(kErrorPathNotFound));
  }
  const LaunchOutcome outcome = system.RunElevatedAndWait(
      MakeInstallLaunch(system_folder, script, service_dir_));
  if (!outcome.launched) {
    if (outcome.error_code == kErrorCancelled) {
      return OpResult::Failure("User cancelled the elevation prompt");
    }
    return OpResult::Failure("Failed to run install_service.bat, error: " +
                             std::to_string(outcome.error_code));
  }
  if (outcome.exit_code != 0) {
    return OpResult::Failure("install_service.bat exited with code: " +
                             std::to_string(outcome.exit_code));
  }
  return OpResult::Success();
}

bool ServiceSupervisor::WaitForServiceRunning(uint32_t limit_ms) const {
  const VpnSystem& system = *system_;
  const auto limit = std::chrono::milliseconds(limit_ms);
  const auto interval = std::chrono::milliseconds(kServicePollIntervalMs);
  const VpnSystem::Clock::time_point start = system.Now();
  while (system.Now() - start < limit) {
    if (IsServiceRunning()) return true;
    system.SleepUntil(system.Now() + interval);
  }
  return IsServiceRunning();
}

}  // namespace devozore
