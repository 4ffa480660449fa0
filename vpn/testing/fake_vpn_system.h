// FakeVpnSystem: a scriptable, recording stand-in for the VpnSystem seam, for
// the native tests of the VPN control logic. Every operation is thread-safe.
// Time is a test clock that moves only when someone sleeps; the HTTP call can
// and the elevated launch can be held at a gate until the test opens it.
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
  std::set<std::filesystem::path> existing_paths;
  HttpOutcome http_outcome{HttpStep::kNone, 200};
  LaunchOutcome launch_outcome{true, 0, 0};
  // The service is reported running for queries made at or after this many
  // milliseconds of the test clock; negative: never.
  int64_t service_running_from_ms = -1;
  bool fail_thread_start = false;

  // --- the gate that holds PostHttp and RunElevatedAndWait ---
  void CloseGate();
  void OpenGate();
  // Waits (up to 60 s) until `count` calls are held at the closed gate.
  bool WaitForHeldCalls(int count) const;

  // --- records ---
  std::vector<Post> posts() const;
  std::vector<std::wstring> service_queries() const;
  std::vector<int64_t> service_query_times_ms() const;
  std::vector<ElevatedLaunch> launches() const;
  std::vector<std::filesystem::path> created_folders() const;
  std::vector<std::string> debug_lines() const;
  int64_t now_ms() const;

  HttpOutcome PostHttp(const HttpPost& request) const override;
  bool IsServiceRunning(const std::wstring& name) const override;
  bool PathExists(const std::filesystem::path& path) const override;
  bool CreateFolders(const std::filesystem::path& folder) const override;
  std::filesystem::path ExecutablePath() const override;
  std::filesystem::path LocalAppDataFolder() const override;
  std::filesystem::path SystemFolder() const override;
  LaunchOutcome RunElevatedAndWait(const ElevatedLaunch& launch) const override;
  Clock::time_point Now() const override;
  void SleepUntil(Clock::time_point deadline) const override;
  void DebugOutput(const std::string& text) const override;
  void StartDetachedThread(std::function<void()> body) const override;

 private:
  // Waits while the gate is closed; `lock` holds mutex_.
  void PassGate(std::unique_lock<std::mutex>& lock) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool gate_closed_ = false;
  mutable int held_calls_ = 0;
  mutable Clock::time_point now_{};
  mutable std::vector<Post> posts_;
  mutable std::vector<std::wstring> service_queries_;
  mutable std::vector<int64_t> service_query_times_ms_;
  mutable std::vector<ElevatedLaunch> launches_;
  mutable std::vector<std::filesystem::path> created_folders_;
  mutable std::vector<std::string> debug_lines_;
};

}  // namespace devozore

#endif  // VPN_TESTING_FAKE_VPN_SYSTEM_H_
