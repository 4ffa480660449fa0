// FakeVpnSystem: a scriptable, recording stand-in for the VpnSystem seam, for
// the native tests of the VPN control logic. Every seam operation answers from
// the script (the public fields, set before the code under test runs) and is
// thread-safe, as are the gate and the records. Time is a test clock that
// moves only when someone sleeps; the HTTP call and the elevated launch can be
// held at a gate until the test opens it.
#ifndef VPN_TESTING_FAKE_VPN_SYSTEM_H_
#define VPN_TESTING_FAKE_VPN_SYSTEM_H_

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vpn/vpn_system.h"

namespace devozore {

// The path written with "/" in `utf8`, with the platform's own separators, so
// that it compares and prints like the paths the code under test joins.
std::filesystem::path TestPath(std::string_view utf8);
// The UTF-8 text of TestPath(utf8), made without the code under test.
std::string TestPathText(std::string_view utf8);
// TestPath as it appears inside a JSON string (backslashes escaped).
std::string TestPathJson(std::string_view utf8);

class FakeVpnSystem : public VpnSystem {
 public:
  // One POST as the fake received it (the body copied).
  struct Post {
    std::wstring user_agent, host, path, headers;
    uint16_t port = 0;
    std::string body;
    HttpLimits limits;
  };

  // --- script: set before the code under test runs ---
  std::filesystem::path executable_path = TestPath("/opt/devozore/app.exe");
  std::filesystem::path local_app_data = TestPath("/home/u/AppData/Local");
  std::filesystem::path system_folder = TestPath("/windows/system32");
  // The Program Files folder: the default executable is installed in it.
  std::filesystem::path program_files_folder = TestPath("/opt");
  // The machine's listening sockets (ReadTcpListeners): none by default.
  TcpListenersOutcome tcp_listeners{true, 0, {}};
  // What PathExists finds; nothing else exists.
  std::set<std::filesystem::path> existing_paths;
  HttpOutcome http_outcome{HttpStep::kNone, 200};
  LaunchOutcome launch_outcome{true, 0, 0};
  // The service's status (state and process id) from `from_ms` of the test
  // clock on, until the next step's time. Before the first step (and with no
  // steps) the service is not installed: not read, error 1060.
  struct StatusStep {
    int64_t from_ms = 0;
    ServiceStatusOutcome status;
  };
  std::vector<StatusStep> service_status;
  // Sets service_status to: not installed before `ms`, running from it on
  // with process id 0, so that no listener counts as the service's.
  void SetRunningFrom(int64_t ms);
  ServiceConfigOutcome service_config;
  ServiceStartOutcome start_outcome{true, 0};
  // After a start request (accepted or not: a refusal with 1056 stands for
  // someone else's start) or an elevated launch, the matching steps, their
  // times counted from that call, replace every step of service_status from
  // then on, if there are any.
  std::vector<StatusStep> status_after_start;
  std::vector<StatusStep> status_after_launch;
  bool fail_thread_start = false;

  // --- the gate that holds PostHttp and RunElevatedAndWait ---
  void CloseGate();
  void OpenGate();
  // Waits (up to 60 s) until `count` calls are held at the closed gate.
  bool WaitForHeldCalls(int count) const;

  // --- records (the folder, path and listener reads are not recorded) ---
  std::vector<Post> posts() const;
  // The service name of every Service Control Manager call, in order (the
  // status read that checks a listener's owner included).
  std::vector<std::wstring> service_queries() const;
  // The test clock's time of every status read.
  std::vector<int64_t> service_query_times_ms() const;
  // Every Service Control Manager call and elevated launch in order:
  // "status", "config", "start", and "script" for the launch.
  std::vector<std::string> service_calls() const;
  std::vector<ElevatedLaunch> launches() const;
  std::vector<std::filesystem::path> created_folders() const;
  std::vector<std::string> debug_lines() const;
  int64_t now_ms() const;

  HttpOutcome PostHttp(const HttpPost& request) const override;
  ServiceStatusOutcome ReadServiceStatus(
      const std::wstring& name) const override;
  ServiceConfigOutcome ReadServiceConfig(
      const std::wstring& name) const override;
  ServiceStartOutcome StartServiceProgram(
      const std::wstring& name) const override;
  TcpListenersOutcome ReadTcpListeners() const override;
  bool PathExists(const std::filesystem::path& path) const override;
  bool CreateFolders(const std::filesystem::path& folder) const override;
  std::filesystem::path ExecutablePath() const override;
  std::filesystem::path LocalAppDataFolder() const override;
  std::filesystem::path ProgramFilesFolder() const override;
  std::filesystem::path SystemFolder() const override;
  LaunchOutcome RunElevatedAndWait(const ElevatedLaunch& launch) const override;
  Clock::time_point Now() const override;
  void SleepUntil(Clock::time_point deadline) const override;
  void DebugOutput(const std::string& text) const override;
  void StartDetachedThread(std::function<void()> body) const override;

 private:
  // Waits while the gate is closed; `lock` holds mutex_.
  void PassGate(std::unique_lock<std::mutex>& lock) const;
  int64_t NowMsLocked() const;
  // Makes `steps` the status from now on, unless empty; `lock` holds mutex_.
  void ReplaceStatusFromNow(const std::vector<StatusStep>& steps) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool gate_closed_ = false;
  mutable int held_calls_ = 0;
  mutable Clock::time_point now_{};
  mutable std::vector<Post> posts_;
  mutable std::vector<std::wstring> service_queries_;
  mutable std::vector<int64_t> service_query_times_ms_;
  mutable std::vector<std::string> service_calls_;
  // The steps that replaced service_status, and from when; negative: none.
  mutable std::vector<StatusStep> replaced_status_;
  mutable int64_t replaced_at_ms_ = -1;
  mutable std::vector<ElevatedLaunch> launches_;
  mutable std::vector<std::filesystem::path> created_folders_;
  mutable std::vector<std::string> debug_lines_;
};

}  // namespace devozore

#endif  // VPN_TESTING_FAKE_VPN_SYSTEM_H_
