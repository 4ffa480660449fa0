#include "vpn/vpn_manager.h"

#include <utility>

#include "vpn/service_contract.h"
#include "vpn/utf8_text.h"

namespace devozore {

std::shared_ptr<const VpnManager::State> VpnManager::MakeState(
    std::shared_ptr<const VpnSystem> system) {
  auto state = std::make_shared<State>();
  const std::filesystem::path executable = system->ExecutablePath();
  if (!executable.empty()) {
    state->service_dir_ = executable.parent_path() / kServiceFolderName;
  }
  const std::filesystem::path local_app_data = system->LocalAppDataFolder();
  if (!local_app_data.empty()) {
    state->data_dir_ = local_app_data / kDataFolderName;
    system->CreateFolders(state->data_dir_);
  }
  if (!state->data_dir_.empty()) {
    state->log_file_path_ = state->data_dir_ / kLogFolderName / kLogFileName;
  }
  state->host_ = kServiceHost;
  state->port_ = kServicePort;
  state->service_name_ = kServiceName;
  if (!state->log_file_path_.empty()) {
    system->CreateFolders(state->log_file_path_.parent_path());
  }
  state->system_ = std::move(system);
  state->smart_cidr_file_ = state->service_dir_ / kSmartCidrFileName;
  state->smart_domain_file_ = state->service_dir_ / kSmartDomainFileName;
  state->smart_cidr_file_text_ = PathToUtf8(state->smart_cidr_file_);
  state->smart_domain_file_text_ = PathToUtf8(state->smart_domain_file_);
  state->data_dir_text_ = PathToUtf8(state->data_dir_);
  return state;
}

VpnManager::VpnManager(std::shared_ptr<const VpnSystem> system)
    : state_(MakeState(std::move(system))) {}

OpResult VpnManager::Start(const ui::EncodableMap& arguments) const {
  std::string body;
  OpResult built = BuildStartPayload(arguments, &body);
  if (!built.ok) return built;
  return PostRequest(kStartPath, body);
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
  for (const char c : state_->host_) {
    request.host.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  }
  request.port = state_->port_;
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
  if (outcome.status_code == 200) return OpResult::Success();
  return OpResult::Failure("Service responded with code: " +
                           std::to_string(outcome.status_code));
}

const std::filesystem::path& VpnManager::service_dir() const {
  return state_->service_dir_;
}
const std::filesystem::path& VpnManager::data_dir() const {
  return state_->data_dir_;
}
const std::filesystem::path& VpnManager::log_file_path() const {
  return state_->log_file_path_;
}
const VpnSystem& VpnManager::system() const { return *state_->system_; }

}  // namespace devozore
