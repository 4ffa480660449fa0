// VpnManager: the one object of the host that knows where the VPN service's
// files lie, where the per-user data and log file belong, and on which
// loopback endpoint and under which service name the local VPN service is
// found. It performs the VPN operations of the control channel (Setup, Start,
// Stop, GetLogFilePath) through the VpnSystem seam: Setup is the service
// supervisor's, Start posts the start request's body with the manager's own
// HTTP client. Its state is computed once by the constructor and never
// changes; copies share it, so a worker thread that holds a copy stays valid
// after the window that made it is destroyed.
#ifndef VPN_VPN_MANAGER_H_
#define VPN_VPN_MANAGER_H_

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "ui/encodable_value.h"
#include "vpn/op_result.h"
#include "vpn/service_supervisor.h"
#include "vpn/start_request.h"
#include "vpn/vpn_system.h"

namespace devozore {

// The log file path that GetLogFilePath reports for the data folder
// `data_folder`: "log\app.log" inside it; empty when `data_folder` is empty.
std::filesystem::path LogFilePathIn(const std::filesystem::path& data_folder);

// Every operation is const, takes no lock and may run on several threads at
// once (each call talks to the service on its own); none throws for an
// expected failure. Copying is cheap (one shared pointer).
class VpnManager {
 public:
  // The limits of StopOnWindowThread: a loopback connection is made, and a
  // request of a few hundred bytes sent, in far less than their share.
  static constexpr HttpLimits kWindowThreadStopLimits{
      std::chrono::milliseconds(500), std::chrono::milliseconds(500),
      std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)};

  // Computes the service folder (the executable's folder joined with
  // "service"), the data folder (local application data joined with
  // "Devozore") and the log path (data folder, "log", "app.log"), and creates
  // the data and log folders. Never fails: a path that cannot be obtained
  // stays empty and a folder that cannot be created is ignored. `system` must
  // not be null; the manager and all its copies share it.
  explicit VpnManager(std::shared_ptr<const VpnSystem> system);

  // Makes sure the local service runs: ServiceSupervisor::Setup (waits for
  // a service that is starting or stopping, starts a stopped one of this
  // installation directly, runs the install script elevated only otherwise).
  // Blocks for the life of the script plus the waits; call it on a worker
  // thread.
  OpResult Setup() const;
  // Validates `arguments` and posts the start request to "/start"; a failed
  // validation is returned unchanged and nothing is sent. Sends nothing
  // either, answering "Port 5431 is held by another program", when a
  // program that is not the service listens on the service's port
  // (PortHeldByAnotherProgram). The body, which holds the token, is
  // wiped before it is freed. Blocks on HTTP.
  OpResult Start(const ui::EncodableMap& arguments) const;
  // Posts "/stop" with an empty body. Blocks on HTTP with WinHTTP's default
  // limits (up to 90 s for the reply); call it on a worker thread.
  OpResult Stop() const;
  // The same request as Stop, with limits short enough for the window thread:
  // connect, send and the reply together take at most 2 s (the sum of
  // kWindowThreadStopLimits' connect, send and reply), whatever the service
  // does (slow, silent, closing the connection).
  OpResult StopOnWindowThread() const;
  // The log file path as UTF-8, or empty when none is known. Does not block.
  std::string GetLogFilePath() const;

  // One POST to the local service on `path` with the JSON content type,
  // each step waiting at most its limit in `limits`. ok only for status 200;
  // otherwise the message names the failed step or
  // "Service responded with code: N".
  OpResult PostRequest(const std::wstring& path, const std::string& body,
                       const HttpLimits& limits = HttpLimits()) const;

  // The seam, for the workers' debugger output and thread starts.
  const VpnSystem& system() const;

 private:
  // Written once by the constructor, read-only afterwards.
  struct State {
    std::filesystem::path log_file_path_;
    std::shared_ptr<const VpnSystem> system_;
    StartRequest start_request_;
    ServiceSupervisor supervisor_;
  };

  // True when a listener on 127.0.0.1:5431 or 0.0.0.0:5431 has a known owner
  // that is neither the service's process nor the kernel's HTTP server. The
  // service's state is read only when some listener has such an owner; a
  // table that cannot be read, an owner the system cannot tell and no
  // listener at all give false.
  bool PortHeldByAnotherProgram() const;

  static std::shared_ptr<const State> MakeState(
      std::shared_ptr<const VpnSystem> system);

  std::shared_ptr<const State> state_;
};

}  // namespace devozore

#endif  // VPN_VPN_MANAGER_H_
