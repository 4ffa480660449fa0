/*
 * Implements the scriptable fake: every seam call answers from the public script fields. Most
 * calls record what they received under one mutex, and the records are read back through copying
 * getters. PostHttp and RunElevatedAndWait pass through PassGate, which can hold them on the
 * condition variable while CloseGate is in force, and WaitForHeldCalls lets a test wait until a
 * given number of calls is held. Time is a stored time point that only SleepUntil advances. Status
 * reads combine the scripted steps with any steps installed by a start or launch.
 */
#include "vpn/testing/fake_vpn_system.h"

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "ui/testing/event_limit.h"

namespace devozore {

// Only "/" is rewritten: on a platform whose preferred separator is "/", the text is unchanged,
// and elsewhere "/a/b" becomes "\a\b".
std::string TestPathText(std::string_view utf8) {
  std::string text(utf8);
  for (char& c : text) {
    if (c == '/') {
      c = static_cast<char>(std::filesystem::path::preferred_separator);
    }
  }
  return text;
}

// u8path reads the text as UTF-8, so non-ASCII names such as the one in the round-trip test keep
// their characters.
std::filesystem::path TestPath(std::string_view utf8) {
  return std::filesystem::u8path(TestPathText(utf8));
}

// Only backslashes are doubled, so "\a\b" becomes "\\a\\b"; other characters that need escaping,
// such as quotes, must not occur in paths passed here.
std::string TestPathJson(std::string_view utf8) {
  std::string json;
  for (const char c : TestPathText(utf8)) {
    if (c == '\\') json.push_back('\\');
    json.push_back(c);
  }
  return json;
}

// This affects only calls that reach the gate after it closes; a call already past PassGate is not
// held.
void FakeVpnSystem::CloseGate() {
  std::lock_guard<std::mutex> lock(mutex_);
  gate_closed_ = true;
}

// notify_all wakes every held call and any WaitForHeldCalls waiter.
void FakeVpnSystem::OpenGate() {
  std::lock_guard<std::mutex> lock(mutex_);
  gate_closed_ = false;
  changed_.notify_all();
}

// wait_for with a predicate returns false if the count is not reached within kEventLimit, and true
// as soon as it is.
bool FakeVpnSystem::WaitForHeldCalls(int count) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, ui::testing::kEventLimit,
                           [&] { return held_calls_ >= count; });
}

HttpOutcome FakeVpnSystem::PostHttp(const HttpPost& request) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The body is copied into a std::string so that the record outlives the caller's request.
  posts_.push_back({request.user_agent, request.host, request.path,
                    request.headers, request.port, std::string(request.body),
                    request.limits});
  PassGate(lock);
  return http_outcome;
}

// Counting before waiting and notifying lets WaitForHeldCalls see the call. The wait releases
// mutex_ while the gate is closed, so records and other calls proceed meanwhile. With the gate
// open, the call passes at once.
void FakeVpnSystem::PassGate(std::unique_lock<std::mutex>& lock) const {
  ++held_calls_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return !gate_closed_; });
  --held_calls_;
}

void FakeVpnSystem::SetRunningFrom(int64_t ms) {
  service_status = {{ms, {true, 0, 4}}};
}

ServiceStatusOutcome FakeVpnSystem::ReadServiceStatus(
    const std::wstring& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  service_queries_.push_back(name);
  service_calls_.push_back("status");
  // The default is "not installed" (error 1060). Each step whose from_ms has passed overwrites it,
  // so with steps at 0 and 500 and the clock at 300, the first step applies.
  const int64_t now = NowMsLocked();
  service_query_times_ms_.push_back(now);
  ServiceStatusOutcome status{false, 1060, 0};
  for (const StatusStep& step : service_status) {
    if (step.from_ms <= now) status = step.status;
  }
  // Replacement steps count from the time they were installed: installed at 1000, a step with
  // from_ms 200 applies from 1200. Until then the scripted steps still answer.
  if (replaced_at_ms_ >= 0 && replaced_at_ms_ <= now) {
    for (const StatusStep& step : replaced_status_) {
      if (replaced_at_ms_ + step.from_ms <= now) status = step.status;
    }
  }
  return status;
}

void FakeVpnSystem::ReplaceStatusFromNow(
    const std::vector<StatusStep>& steps) const {
  // Called with mutex_ already held. An empty script leaves any earlier replacement in place, and
  // a non-empty one discards it.
  if (steps.empty()) return;
  replaced_status_ = steps;
  replaced_at_ms_ = NowMsLocked();
}

ServiceConfigOutcome FakeVpnSystem::ReadServiceConfig(
    const std::wstring& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  service_queries_.push_back(name);
  service_calls_.push_back("config");
  return service_config;
}

ServiceStartOutcome FakeVpnSystem::StartServiceProgram(
    const std::wstring& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  service_queries_.push_back(name);
  service_calls_.push_back("start");
  // The replacement happens whether or not start_outcome reports success.
  ReplaceStatusFromNow(status_after_start);
  return start_outcome;
}

bool FakeVpnSystem::PathExists(const std::filesystem::path& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The lookup is an exact path match in the set, so the code under test must build the same path
  // that the test wrote with TestPath.
  return existing_paths.count(path) != 0;
}

bool FakeVpnSystem::CreateFolders(const std::filesystem::path& folder) const {
  std::lock_guard<std::mutex> lock(mutex_);
  created_folders_.push_back(folder);
  return true;
}

std::filesystem::path FakeVpnSystem::ExecutablePath() const {
  return executable_path;
}

std::filesystem::path FakeVpnSystem::LocalAppDataFolder() const {
  return local_app_data;
}

TcpListenersOutcome FakeVpnSystem::ReadTcpListeners() const {
  return tcp_listeners;
}

std::filesystem::path FakeVpnSystem::ProgramFilesFolder() const {
  return program_files_folder;
}

std::filesystem::path FakeVpnSystem::SystemFolder() const {
  return system_folder;
}

LaunchOutcome FakeVpnSystem::RunElevatedAndWait(
    const ElevatedLaunch& launch) const {
  std::unique_lock<std::mutex> lock(mutex_);
  launches_.push_back(launch);
  service_calls_.push_back("script");
  // The status is replaced before the gate, so a read made while the launch is held already sees
  // the new steps.
  ReplaceStatusFromNow(status_after_launch);
  PassGate(lock);
  return launch_outcome;
}

VpnSystem::Clock::time_point FakeVpnSystem::Now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

// Never blocks and never moves the clock back, so a deadline in the past is a no-op.
void FakeVpnSystem::SleepUntil(Clock::time_point deadline) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (deadline > now_) now_ = deadline;
}

void FakeVpnSystem::DebugOutput(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  debug_lines_.push_back(text);
}

void FakeVpnSystem::StartDetachedThread(std::function<void()> body) const {
  if (fail_thread_start) {
    // This mimics std::thread's own failure when no thread can be started, so the caller's
    // handling of that failure can be tested.
    throw std::system_error(EAGAIN, std::generic_category(),
                            "Resource temporarily unavailable");
  }
  VpnSystem::StartDetachedThread(std::move(body));
}

// Each getter returns its record by value under mutex_, so the caller gets a copy that later calls
// do not change.
#define DEVOZORE_FAKE_RECORD(type, name)      \
  type FakeVpnSystem::name() const {          \
    std::lock_guard<std::mutex> lock(mutex_); \
    return name##_;                           \
  }
DEVOZORE_FAKE_RECORD(std::vector<FakeVpnSystem::Post>, posts)
DEVOZORE_FAKE_RECORD(std::vector<std::wstring>, service_queries)
DEVOZORE_FAKE_RECORD(std::vector<int64_t>, service_query_times_ms)
DEVOZORE_FAKE_RECORD(std::vector<std::string>, service_calls)
DEVOZORE_FAKE_RECORD(std::vector<ElevatedLaunch>, launches)
DEVOZORE_FAKE_RECORD(std::vector<std::filesystem::path>, created_folders)
DEVOZORE_FAKE_RECORD(std::vector<std::string>, debug_lines)
#undef DEVOZORE_FAKE_RECORD

int64_t FakeVpnSystem::now_ms() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return NowMsLocked();
}

// The caller must hold mutex_. now_ starts at the clock's epoch, so the first reading is 0 ms
// until something sleeps.
int64_t FakeVpnSystem::NowMsLocked() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             now_.time_since_epoch())
      .count();
}

}  // namespace devozore
