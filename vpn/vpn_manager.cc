/*
 * Builds the manager's shared state once from the VpnSystem seam and runs each VPN operation
 * through it. Setup goes to the supervisor, Start builds and checks a body before posting it, and
 * Stop posts an empty body. Every post passes through PostRequest, which turns the seam's HTTP
 * outcome into an OpResult.
 */
#include "vpn/vpn_manager.h"

#include <utility>

#include "base/data_folder.h"
#include "base/secure_wipe.h"
#include "base/utf8_text.h"
#include "vpn/service_contract.h"
#include "vpn/service_endpoint.h"

namespace devozore {

std::filesystem::path LogFilePathIn(const std::filesystem::path& data_folder) {
  // Without this guard an empty folder would yield the relative path log/app.log.
  if (data_folder.empty()) return {};
  return data_folder / kLogFolderName / kLogFileName;
}

std::shared_ptr<const VpnManager::State> VpnManager::MakeState(
    std::shared_ptr<const VpnSystem> system) {
  std::filesystem::path service_dir;
  const std::filesystem::path executable = system->ExecutablePath();
  if (!executable.empty()) {
    service_dir = executable.parent_path() / kServiceFolderName;
  }
  const std::filesystem::path data_dir =
      DataFolderIn(system->LocalAppDataFolder());
  std::filesystem::path log_file_path;
  // Folders are made only when a data folder is known, the data folder before its log folder.
  // CreateFolders' result is ignored, so the paths are kept even when creation fails.
  if (!data_dir.empty()) {
    system->CreateFolders(data_dir);
    log_file_path = LogFilePathIn(data_dir);
    system->CreateFolders(log_file_path.parent_path());
  }
  StartRequest start_request(system, service_dir, data_dir);
  ServiceSupervisor supervisor(system, service_dir, kServiceName);
  return std::make_shared<const State>(
      State{std::move(log_file_path), std::move(system),
            std::move(start_request), std::move(supervisor)});
}

VpnManager::VpnManager(std::shared_ptr<const VpnSystem> system)
    : state_(MakeState(std::move(system))) {}

OpResult VpnManager::Setup() const { return state_->supervisor_.Setup(); }

OpResult VpnManager::Start(const ui::EncodableMap& arguments) const {
  std::string body;
  // The port is checked only after a valid build, so bad arguments return their message without
  // the listener table being read.
  OpResult result = state_->start_request_.Build(arguments, &body);
  if (result.ok) {
    result = PortHeldByAnotherProgram()
                 ? OpResult::Failure("Port 5431 is held by another program")
                 : PostRequest(kStartPath, body);
  }
  // Runs on every path, including a failed build or a held port, since the body may hold the
  // token.
  SecureWipe(body);
  return result;
}

// Two passes keep the service query off the common path. The first treats owner 0 as the service,
// and only when that already finds another owner is the service's process id read. For example, a
// loopback listener owned by 999 with the service at 1234 is held; an unreadable status passes 0
// again, so that listener still counts.
bool VpnManager::PortHeldByAnotherProgram() const {
  const VpnSystem& system = *state_->system_;
  const TcpListenersOutcome table = system.ReadTcpListeners();
  // A table that cannot be read tells no owner, as a listener of owner 0.
  if (!table.read ||
      !EndpointHeldByAnotherProgram(table.listeners, kServicePort, 0)) {
    return false;
  }
  const ServiceStatusOutcome service = system.ReadServiceStatus(kServiceName);
  return EndpointHeldByAnotherProgram(table.listeners, kServicePort,
                                      service.read ? service.process_id : 0);
}

OpResult VpnManager::Stop() const { return PostRequest(kStopPath, {}); }

OpResult VpnManager::StopOnWindowThread() const {
  return PostRequest(kStopPath, {}, kWindowThreadStopLimits);
}

std::string VpnManager::GetLogFilePath() const {
  return PathToUtf8(state_->log_file_path_);
}

OpResult VpnManager::PostRequest(const std::wstring& path,
                                 const std::string& body,
                                 const HttpLimits& limits) const {
  HttpPost request;
  request.user_agent = kUserAgent;
  request.host = kServiceHost;
  request.port = kServicePort;
  request.path = path;
  request.headers = kJsonContentType;
  request.body = body;
  request.limits = limits;
  const HttpOutcome outcome = state_->system_->PostHttp(request);
  switch (outcome.failed_step) {
    case HttpStep::kNone:
      break;
    case HttpStep::kOpenSession:
      return OpResult::Failure("WinHttpOpen failed");
    case HttpStep::kConnect:
      return OpResult::Failure("Failed to reach local service");
    case HttpStep::kOpenRequest:
      return OpResult::Failure("Failed to create HTTP request");
    case HttpStep::kSend:
      return OpResult::Failure("Failed to send HTTP request");
    case HttpStep::kReceive:
      return OpResult::Failure("Failed to read HTTP response");
    case HttpStep::kQueryStatus:
      return OpResult::Failure("Failed to query HTTP status");
  }
  // The status is read only when no step failed; any code other than 200, 204 included, is a
  // failure.
  if (outcome.status_code == 200) return OpResult::Success();
  return OpResult::Failure("Service responded with code: " +
                           std::to_string(outcome.status_code));
}

const VpnSystem& VpnManager::system() const { return *state_->system_; }

}  // namespace devozore
