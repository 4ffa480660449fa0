/*
 * Keeps the local service running through the VpnSystem seam. Setup reads the Service Control
 * Manager status and waits out a pending stop. When the service is neither running nor coming up,
 * it tries a plain start of this installation's registration, falls back to the elevated install
 * script, and then polls until the service runs. The free path helpers compare text without regard
 * to ASCII case or separator kind, and both the folder rule and the command-line match rely on
 * them. The supervisor holds only its seam, folder and name, so its calls share no mutable state.
 */
#include "vpn/service_supervisor.h"

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "vpn/service_contract.h"

namespace devozore {
namespace {

// Reported as the launch error when no system folder is known, so the message has the same shape
// as a launch the system refused.
constexpr uint32_t kErrorPathNotFound = 3;
// The one start error that makes StartRegisteredService read the status again instead of giving
// up.
constexpr uint32_t kErrorServiceAlreadyRunning = 1056;
// The launch error for a declined consent prompt, which gets its own message.
constexpr uint32_t kErrorCancelled = 1223;

constexpr char kServiceFolderNotProtected[] =
    "Service folder is not protected; install Devozore with its installer";
constexpr char kScriptPathExpands[] =
    "Service folder path holds % or !, which cmd would expand";

bool InState(const ServiceStatusOutcome& status, uint32_t state) {
  // A failed query matches no state, whatever its state field holds.
  return status.read && status.state == state;
}

bool IsRunning(const ServiceStatusOutcome& status) {
  return InState(status, kServiceRunning);
}

bool IsComingUp(const ServiceStatusOutcome& status) {
  return InState(status, kServiceStartPending) ||
         InState(status, kServiceContinuePending);
}

// Any read other than stop pending ends the wait, including a failed one: a service deleted while
// stopping then goes on to the script.
bool IsNotStopping(const ServiceStatusOutcome& status) {
  return !InState(status, kServiceStopPending);
}

using NativeChar = std::filesystem::path::value_type;
using NativeString = std::filesystem::path::string_type;

bool IsBlank(NativeChar c) { return c == ' ' || c == '\t'; }

// Folds what Windows does not tell apart in a path: the case of ASCII
// letters, and "/" against "\\".
NativeChar FoldPathChar(NativeChar c) {
  // Only ASCII letters fold; other letters must match exactly.
  if (c == '/') return '\\';
  if (c >= 'A' && c <= 'Z') return static_cast<NativeChar>(c - 'A' + 'a');
  return c;
}

bool SamePathText(const NativeString& a, const NativeString& b) {
  // No "." or ".." resolution or separator collapsing: "C:\a\.\b" differs from "C:\a\b".
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldPathChar(a[i]) != FoldPathChar(b[i])) return false;
  }
  return true;
}

// cmd expands %NAME% and, where delayed expansion is on, !NAME! even inside
// quotes, so a path holding either could run something else elevated.
bool HoldsExpansionCharacter(const std::filesystem::path& path) {
  for (const NativeChar c : path.native()) {
    if (c == '%' || c == '!') return true;
  }
  return false;
}

std::filesystem::path::string_type NativeText(std::string_view ascii) {
  // Widens each char as is, so the text must be ASCII.
  return {ascii.begin(), ascii.end()};
}

// The elevated, hidden launch of `script` through `system_folder`\cmd.exe
// with the parameters /d /c ""<script>"": /d keeps cmd from running the
// user's AutoRun command in the elevated shell.
ElevatedLaunch MakeInstallLaunch(const std::filesystem::path& system_folder,
                                 const std::filesystem::path& script,
                                 const std::filesystem::path& working_folder) {
  ElevatedLaunch launch;
  launch.program = system_folder / "cmd.exe";
  // For the script C:\x y\install_service.bat the parameters become /d /c ""C:\x
  // y\install_service.bat"".
  launch.parameters = NativeText("/d /c \"\"");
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
  ServiceStatusOutcome status = ReadStatus();
  if (InState(status, kServiceStopPending)) {
    // status becomes the last read of the wait, so a service that stopped meanwhile is handled
    // below as stopped.
    status = PollStatus(kServiceStartLimitMs, IsNotStopping);
    if (InState(status, kServiceStopPending)) {
      return OpResult::Failure("DevozORE service did not stop in time");
    }
  }
  if (IsRunning(status)) return OpResult::Success();
  // Start and continue pending skip the folder check: a service already coming up is waited for
  // wherever it was installed from.
  if (!IsComingUp(status)) {
    OpResult protected_folder = CheckServiceFolder();
    if (!protected_folder.ok) return protected_folder;
    // A false here means the plain start cannot help, so the script runs instead.
    if (!StartRegisteredService(status)) {
      OpResult installed = InstallService();
      if (!installed.ok) return installed;
    }
  }
  if (WaitForServiceRunning(kServiceStartLimitMs)) return OpResult::Success();
  return OpResult::Failure("DevozORE service did not start in time");
}

bool ServiceSupervisor::IsServiceRunning() const {
  return IsRunning(ReadStatus());
}

ServiceStatusOutcome ServiceSupervisor::ReadStatus() const {
  return system_->ReadServiceStatus(service_name_);
}

bool ServiceSupervisor::StartRegisteredService(
    const ServiceStatusOutcome& status) const {
  // Only stopped and paused services are sent a start request; other states leave the work to the
  // script.
  if (!InState(status, kServiceStopped) && !InState(status, kServicePaused)) {
    return false;
  }
  const VpnSystem& system = *system_;
  const ServiceConfigOutcome config = system.ReadServiceConfig(service_name_);
  // A failed read, a disabled service or a program from any other folder all fall back to the
  // script.
  if (!config.read || config.start_type == kServiceDisabled ||
      !CommandLineRunsProgram(config.binary_path,
                              service_dir_ / kServiceProgramName)) {
    return false;
  }
  const ServiceStartOutcome start = system.StartServiceProgram(service_name_);
  if (start.started) return true;
  // Someone else started it between the read and the request (another
  // Setup, say): waiting helps, unless it is paused.
  if (start.error_code == kErrorServiceAlreadyRunning) {
    const ServiceStatusOutcome now = ReadStatus();
    // A paused service answers "already running" but stays paused, so this is false and the script
    // runs.
    return IsRunning(now) || IsComingUp(now);
  }
  return false;
}

OpResult ServiceSupervisor::CheckServiceFolder() const {
  // Checked first: with an empty folder the expected program would be the bare file name, which a
  // bare registration would match.
  if (service_dir_.empty()) {
    return OpResult::Failure("Service directory not found");
  }
  // An empty Program Files folder fails here too, since IsInsideFolder treats an empty parent as
  // holding nothing.
  if (!IsInsideFolder(service_dir_, system_->ProgramFilesFolder())) {
    return OpResult::Failure(kServiceFolderNotProtected);
  }
  return OpResult::Success();
}

OpResult ServiceSupervisor::InstallService() const {
  // Repeated because InstallService is public and may be called without Setup.
  OpResult protected_folder = CheckServiceFolder();
  if (!protected_folder.ok) return protected_folder;
  const VpnSystem& system = *system_;
  const std::filesystem::path script = service_dir_ / kInstallScriptName;
  // Checked before the existence test and the launch, so a bad path never shows a prompt.
  if (HoldsExpansionCharacter(script)) {
    return OpResult::Failure(kScriptPathExpands);
  }
  if (!system.PathExists(script)) {
    return OpResult::Failure("install_service.bat not found");
  }
  const std::filesystem::path system_folder = system.SystemFolder();
  if (system_folder.empty()) {
    return OpResult::Failure("Failed to run install_service.bat, error: " +
                             std::to_string(kErrorPathNotFound));
  }
  // Blocks until the script exits; there is no time limit.
  const LaunchOutcome outcome = system.RunElevatedAndWait(
      MakeInstallLaunch(system_folder, script, service_dir_));
  if (!outcome.launched) {
    if (outcome.error_code == kErrorCancelled) {
      return OpResult::Failure("User cancelled the elevation prompt");
    }
    return OpResult::Failure("Failed to run install_service.bat, error: " +
                             std::to_string(outcome.error_code));
  }
  // The exit code is unsigned: an exit of -1 is reported as 4294967295.
  if (outcome.exit_code != 0) {
    return OpResult::Failure("install_service.bat exited with code: " +
                             std::to_string(outcome.exit_code));
  }
  return OpResult::Success();
}

bool ServiceSupervisor::WaitForServiceRunning(uint32_t limit_ms) const {
  // PollStatus returns its last read, which may come from after the limit, so running is tested on
  // that read.
  return IsRunning(PollStatus(limit_ms, IsRunning));
}

ServiceStatusOutcome ServiceSupervisor::PollStatus(
    uint32_t limit_ms, bool (*done)(const ServiceStatusOutcome&)) const {
  const VpnSystem& system = *system_;
  const auto limit = std::chrono::milliseconds(limit_ms);
  const auto interval = std::chrono::milliseconds(kServicePollIntervalMs);
  const VpnSystem::Clock::time_point start = system.Now();
  // With limit 30000 and 500 ms polls, reads happen at 0, 500, …, 29500 and once more at 30000: 61
  // in all. A zero limit skips the loop and reads once.
  while (system.Now() - start < limit) {
    const ServiceStatusOutcome status = ReadStatus();
    if (done(status)) return status;
    system.SleepUntil(system.Now() + interval);
  }
  return ReadStatus();
}

bool IsInsideFolder(const std::filesystem::path& folder,
                    const std::filesystem::path& parent) {
  NativeString prefix = parent.native();
  if (prefix.empty()) return false;
  // A parent already ending in either separator gets none added, so "C:\Program Files/" and
  // "C:\Program Files" give the same prefix.
  if (FoldPathChar(prefix.back()) != '\\') prefix += NativeChar{'\\'};
  const NativeString& text = folder.native();
  // Strictly longer: the parent itself is not inside itself. For "C:\Program Files Evil\x" the
  // prefix "C:\Program Files\" fails at its final separator.
  if (text.size() <= prefix.size() ||
      !SamePathText(text.substr(0, prefix.size()), prefix)) {
    return false;
  }
  // A "." or ".." component could lead back out.
  for (const std::filesystem::path& part : folder) {
    if (part == "." || part == "..") return false;
  }
  return true;
}

bool IsSamePath(const std::filesystem::path& a,
                const std::filesystem::path& b) {
  return SamePathText(a.native(), b.native());
}

bool CommandLineRunsProgram(const NativeString& command_line,
                            const std::filesystem::path& program) {
  const NativeString& expected = program.native();
  if (expected.empty() || command_line.empty()) return false;
  NativeString registered;
  if (command_line[0] == '"') {
    // The program ends at the next quote; an unclosed quote matches nothing.
    const size_t end = command_line.find('"', 1);
    if (end == NativeString::npos) return false;
    // Text right after the closing quote must be a blank, so "…exe"x is refused.
    if (end + 1 < command_line.size() && !IsBlank(command_line[end + 1])) {
      return false;
    }
    // For a command line of "" this is empty and cannot equal a non-empty program.
    registered = command_line.substr(1, end - 1);
  } else {
    for (const NativeChar c : expected) {
      // The manager would split an unquoted program with blanks, so it may not match.
      if (IsBlank(c)) return false;
    }
    size_t end = 0;
    while (end < command_line.size() && !IsBlank(command_line[end])) ++end;
    registered = command_line.substr(0, end);
  }
  return SamePathText(registered, expected);
}

}  // namespace devozore
