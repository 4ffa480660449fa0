/*
 * Turns the collected DiagnosisFacts into a Report and its text. Diagnose runs thirteen checks in
 * a fixed order; each is a pure function of the facts that yields one ReportLine with a verdict, a
 * check name and a finding. The problem lines are counted into an exit code of 0 or 1. Every check
 * first turns a non-empty not_checked reason into a problem line, so a fact that could not be read
 * still fails the report. FormatReport renders the lines as aligned CRLF text. DumpExceptionCode,
 * VersionFromRecord and UtcTimeText decode raw minidump bytes, version records and epoch seconds
 * without any Windows call.
 */
#include "runner/diagnosis.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <utility>

#include "base/utf8_text.h"
#include "vpn/service_contract.h"
#include "vpn/service_endpoint.h"
#include "vpn/service_supervisor.h"

namespace devozore {
namespace {

// The Win32 file-not-found code. For the installer's record it means nothing was recorded, which
// CheckProgramFolder notes without calling it a problem.
constexpr uint32_t kErrorFileNotFound = 2;

// WinVerifyTrust's answers for a file that carries no signature at all.
constexpr uint32_t kTrustNoSignature = 0x800B0100;
constexpr uint32_t kTrustSubjectFormUnknown = 0x800B0003;
constexpr uint32_t kTrustProviderUnknown = 0x800B0001;

// PathToUtf8 giving an empty string for a non-empty path is taken as a failed conversion, so the
// report shows a placeholder instead of a blank.
std::string Text(const std::filesystem::path& path) {
  std::string text = PathToUtf8(path);
  if (text.empty() && !path.empty()) return "(a path with no UTF-8 form)";
  return text;
}

// Always eight uppercase hex digits after 0x: 5 gives 0x00000005.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
  return text;
}

std::string ErrorText(uint32_t code) { return "error " + std::to_string(code); }

// The separator goes only between parts: {"a","b"} with ", " gives "a, b", and an empty list gives
// an empty string.
std::string Joined(const std::vector<std::string>& parts,
                   const char* separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

ReportLine Line(Verdict verdict, const char* check, std::string finding) {
  return {verdict, check, std::move(finding)};
}

// Not-checked lines carry the problem verdict, so a check that could not run still makes Diagnose
// return exit code 1.
ReportLine NotChecked(const char* check, const std::string& reason) {
  return Line(Verdict::kProblem, check, "could not be checked: " + reason);
}

constexpr char kUnknownProgramPath[] = "the program's own path is unknown";

// The service program lives in its own folder beside the executable; the program-folder and
// registration checks both derive its place from here.
std::filesystem::path ServiceFolderOf(const std::filesystem::path& executable) {
  return executable.parent_path() / kServiceFolderName;
}

// Always an info line unless not checked. windows_major 0 marks an unknown version, and a zero
// revision is left out: 10, 0, 22631, 0 gives "Windows 10.0 build 22631".
ReportLine CheckVersion(const VersionFacts& version) {
  constexpr char kCheck[] = "version";
  if (!version.not_checked.empty()) {
    return NotChecked(kCheck, version.not_checked);
  }
  std::string finding = "Devozore ";
  finding += version.program_version.empty() ? "(no version record)"
                                             : version.program_version;
  finding += "; Windows ";
  if (version.windows_major == 0) {
    finding += "(version unknown)";
  } else {
    finding += std::to_string(version.windows_major) + "." +
               std::to_string(version.windows_minor) + " build " +
               std::to_string(version.windows_build);
    if (version.windows_revision != 0) {
      finding += "." + std::to_string(version.windows_revision);
    }
  }
  finding += "; " + version.process_architecture + " process";
  if (!version.machine_architecture.empty()) {
    finding += " on an " + version.machine_architecture + " machine";
  }
  return Line(Verdict::kInfo, kCheck, finding);
}

// Two findings are joined into one line: where the program sits relative to Program Files, then
// whether it is the copy the installer recorded. Either part can turn the verdict into a problem.
ReportLine CheckProgramFolder(const DiagnosisFacts& facts) {
  constexpr char kCheck[] = "program folder";
  const InstallationFacts& installation = facts.installation;
  if (!installation.not_checked.empty()) {
    return NotChecked(kCheck, installation.not_checked);
  }
  if (facts.executable.empty()) return NotChecked(kCheck, kUnknownProgramPath);
  Verdict verdict = Verdict::kOk;
  std::string finding = Text(facts.executable.parent_path());
  if (installation.program_files.empty()) {
    verdict = Verdict::kProblem;
    finding +=
        ": the Program Files folder is unknown, so setup starts and installs "
        "no service from here";
  } else if (!IsInsideFolder(ServiceFolderOf(facts.executable),
                             installation.program_files)) {
    // It is the service folder beside the executable, not the executable itself, that must lie
    // inside Program Files.
    verdict = Verdict::kProblem;
    finding += ": outside Program Files (" + Text(installation.program_files) +
               "), so setup starts and installs no service from here; "
               "install Devozore with its installer";
  } else {
    finding += ": under Program Files";
  }
  if (installation.recorded) {
    if (IsSamePath(installation.recorded_program, facts.executable)) {
      finding += "; the copy the installer recorded";
    } else {
      verdict = Verdict::kProblem;
      finding += "; not the copy the installer recorded (" +
                 Text(installation.recorded_program) + ")";
    }
  } else if (installation.record_error == kErrorFileNotFound) {
    finding += "; no installation recorded";
  } else {
    finding += "; the installer's record could not be read (" +
               ErrorText(installation.record_error) + ")";
  }
  return Line(verdict, kCheck, finding);
}

ReportLine CheckFiles(const FilesFacts& files) {
  constexpr char kCheck[] = "files";
  if (!files.not_checked.empty()) return NotChecked(kCheck, files.not_checked);
  // Any missing file makes a problem; on success the line lists every entry of ShippedFiles.
  if (!files.missing.empty()) {
    return Line(Verdict::kProblem, kCheck,
                "missing: " + Joined(files.missing, ", "));
  }
  return Line(Verdict::kOk, kCheck,
              "all present: " + Joined(ShippedFiles(), ", "));
}

bool IsUnsigned(uint32_t result) {
  return result == kTrustNoSignature || result == kTrustSubjectFormUnknown ||
         result == kTrustProviderUnknown;
}

// Why WinVerifyTrust did not trust a signature that is there.
std::string DistrustReason(uint32_t result) {
  static const std::map<uint32_t, const char*> kReasons = {
      {0x800B0101, "the certificate has expired"},
      {0x800B0109, "the certificate's root is not trusted"},
      {0x800B010A, "the certificate's chain cannot be built"},
      {0x800B010C, "the certificate was revoked"},
      {0x800B0110, "the certificate is not for signing code"},
      {0x800B0111, "the certificate is distrusted on this machine"},
      {0x80096004, "the certificate's signature is not valid"},
      {0x80096010, "the file was changed after it was signed"},
      {0x80092026, "the machine's security settings refuse it"},
      {0x800B0004, "the signer is not trusted"},
  };
  // A code missing from the table still gets a generic reason, and the hex code is always
  // appended: 0x800B0101 gives "the certificate has expired (0x800B0101)".
  const auto found = kReasons.find(result);
  const char* reason = found == kReasons.end() ? "not trusted" : found->second;
  return std::string(reason) + " (" + Hex(result) + ")";
}

// Decides in a fixed order. Any signed-but-distrusted module is a problem. No modules at all is
// info, and none verified means an unsigned build, also info. A mix of signed and unsigned modules
// is a problem, and otherwise all verified is ok. Example: 7 verified and 1 unsigned gives a
// problem ending "; 7 verified, 1 unsigned".
ReportLine CheckSignatures(const SignatureFacts& signatures) {
  constexpr char kCheck[] = "signatures";
  if (!signatures.not_checked.empty()) {
    return NotChecked(kCheck, signatures.not_checked);
  }
  std::vector<std::string> distrusted;
  std::vector<std::string> unsigned_modules;
  size_t verified = 0;
  for (const SignatureFacts::Module& module : signatures.modules) {
    // A result of 0 means WinVerifyTrust accepted the signature.
    if (module.result == 0) {
      ++verified;
    } else if (IsUnsigned(module.result)) {
      unsigned_modules.push_back(module.name);
    } else {
      distrusted.push_back(module.name + ": signed but " +
                           DistrustReason(module.result));
    }
  }
  const std::string counts = std::to_string(verified) + " verified, " +
                             std::to_string(unsigned_modules.size()) +
                             " unsigned";
  if (!distrusted.empty()) {
    return Line(Verdict::kProblem, kCheck,
                Joined(distrusted, "; ") + "; " + counts);
  }
  if (signatures.modules.empty()) {
    return Line(Verdict::kInfo, kCheck, "no module there to check");
  }
  if (verified == 0) {
    return Line(Verdict::kInfo, kCheck,
                "no module is signed (an unsigned build)");
  }
  if (!unsigned_modules.empty()) {
    return Line(Verdict::kProblem, kCheck,
                "unsigned beside signed modules: " +
                    Joined(unsigned_modules, ", ") + "; " + counts);
  }
  return Line(Verdict::kOk, kCheck,
              "all " + std::to_string(verified) + " modules verified");
}

// Indexes the Service Control Manager start types 0 to 4 by value: 2 gives "automatic start",
// while an undefined 7 gives "start type 7".
std::string StartTypeText(uint32_t start_type) {
  static const char* const kNames[] = {"boot", "system", "automatic", "demand",
                                       "disabled"};
  if (start_type < std::size(kNames)) {
    return std::string(kNames[start_type]) + " start";
  }
  return "start type " + std::to_string(start_type);
}

ReportLine CheckRegistration(const DiagnosisFacts& facts) {
  constexpr char kCheck[] = "service registration";
  const ServiceRegistrationFacts& registration = facts.registration;
  if (!registration.not_checked.empty()) {
    return NotChecked(kCheck, registration.not_checked);
  }
  const ServiceConfigOutcome& config = registration.config;
  // A service that does not exist is its own problem, with a hint. Any other read error only means
  // the registration could not be checked.
  if (!config.read && config.error_code == kErrorServiceDoesNotExist) {
    return Line(Verdict::kProblem, kCheck,
                "DevozORE is not registered (the program's \"Set up "
                "service\" registers it)");
  }
  if (!config.read) {
    return NotChecked(kCheck, "the Service Control Manager answered " +
                                  ErrorText(config.error_code));
  }
  const std::string runs =
      "DevozORE runs " + Text(std::filesystem::path(config.binary_path));
  if (facts.executable.empty()) {
    return Line(Verdict::kProblem, kCheck,
                runs +
                    "; whether that is this installation's cannot be "
                    "told: " +
                    kUnknownProgramPath);
  }
  const std::filesystem::path expected =
      ServiceFolderOf(facts.executable) / kServiceProgramName;
  // The registered command line must run this installation's service program, expected under
  // ServiceFolderOf(executable).
  if (!CommandLineRunsProgram(config.binary_path, expected)) {
    return Line(Verdict::kProblem, kCheck,
                runs + ", not this installation's " + Text(expected));
  }
  // A disabled service is registered to the right program but cannot be started, so it is a
  // problem; every other start type is ok.
  if (config.start_type == kServiceDisabled) {
    return Line(Verdict::kProblem, kCheck, runs + ", but it is disabled");
  }
  return Line(Verdict::kOk, kCheck,
              runs + ", " + StartTypeText(config.start_type));
}

std::string WithProcess(std::string text, uint32_t process_id) {
  // Process id 0 means the service has no process, so nothing is added.
  if (process_id != 0) text += ", process " + std::to_string(process_id);
  return text;
}

ReportLine CheckServiceState(const ServiceStateFacts& service) {
  constexpr char kCheck[] = "service state";
  if (!service.not_checked.empty()) {
    return NotChecked(kCheck, service.not_checked);
  }
  const ServiceStatusOutcome& status = service.status;
  // Not registered is only info here, since CheckRegistration already counts it as a problem.
  if (!status.read && status.error_code == kErrorServiceDoesNotExist) {
    return Line(Verdict::kInfo, kCheck, "DevozORE is not registered");
  }
  if (!status.read) {
    return NotChecked(kCheck, "the Service Control Manager answered " +
                                  ErrorText(status.error_code));
  }
  // Indexed by the Service Control Manager state values 1 to 7. Index 0 has no state, hence the
  // null entry and the range test below.
  static const char* const kStates[] = {
      nullptr,         "stopped (the program's set-up starts it)",
      "start pending", "stop pending",
      "running",       "continue pending",
      "pause pending", "paused: it takes no requests until it is continued"};
  if (status.state == 0 || status.state >= std::size(kStates)) {
    return Line(Verdict::kProblem, kCheck,
                WithProcess("in state " + std::to_string(status.state) +
                                ", which Windows does not define",
                            status.process_id));
  }
  // Running is ok, paused is a problem, and stopped or any pending state is info.
  const Verdict verdict = status.state == kServiceRunning  ? Verdict::kOk
                          : status.state == kServicePaused ? Verdict::kProblem
                                                           : Verdict::kInfo;
  return Line(verdict, kCheck,
              WithProcess(kStates[status.state], status.process_id));
}

// The service's process, when its state was read and it has one.
uint32_t ServiceProcessId(const ServiceStateFacts& service) {
  // Gives 0 when the state is unknown. OwnerText tests for owner 0 before it compares with the
  // service, so 0 is never shown as the service.
  if (!service.not_checked.empty() || !service.status.read) return 0;
  return service.status.process_id;
}

std::string AddressText(const TcpListener& listener) {
  // The IPv4 address is held with its first octet in the high byte: 0x7F000001 gives 127.0.0.1.
  const auto dotted = [](uint32_t address) {
    return std::to_string(address >> 24) + "." +
           std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." +
           std::to_string(address & 0xFF);
  };
  if (!listener.ipv6) return dotted(listener.address);
  // ReachableFromLoopback lets only :: and ::ffff:a.b.c.d through.
  const std::array<uint8_t, 16>& bytes = listener.address6;
  // Only the unspecified address and IPv4-mapped addresses arrive here; byte 10 is 0xFF in a
  // mapped address and 0 in ::.
  if (bytes[10] != 0xFF) return "[::]";
  return "[::ffff:" +
         dotted((uint32_t{bytes[12]} << 24) | (uint32_t{bytes[13]} << 16) |
                (uint32_t{bytes[14]} << 8) | bytes[15]) +
         "]";
}

std::string OwnerText(const ListenerFacts& facts, uint32_t owner,
                      uint32_t service_process_id) {
  // Owner 0 is tested before the service match, so an unknown owner is never named the service,
  // even when the service's process id is also unknown.
  if (owner == 0) return "an owner Windows cannot tell";
  if (owner == kKernelProcessId) {
    return "the kernel's HTTP server (process 4)";
  }
  const auto program = facts.owner_programs.find(owner);
  const std::string process =
      "process " + std::to_string(owner) + " (" +
      (program == facts.owner_programs.end() ? "program unknown"
                                             : program->second) +
      ")";
  return owner == service_process_id ? "the service, " + process : process;
}

ReportLine CheckPort(const DiagnosisFacts& facts) {
  constexpr char kCheck[] = "port 5431";
  const ListenerFacts& listeners = facts.listeners;
  if (!listeners.not_checked.empty()) {
    return NotChecked(kCheck, listeners.not_checked);
  }
  if (!listeners.table.read) {
    return NotChecked(kCheck, "the table of listeners could not be read (" +
                                  ErrorText(listeners.table.error_code) + ")");
  }
  const uint32_t service_process_id = ServiceProcessId(facts.service);
  std::vector<TcpListener> reachable;
  std::vector<std::string> described;
  bool owner_unknown = false;
  for (const TcpListener& listener : listeners.table.listeners) {
    // Only listeners on the service port that a loopback connection could reach are considered.
    if (listener.port != kServicePort || !ReachableFromLoopback(listener)) {
      continue;
    }
    reachable.push_back(listener);
    owner_unknown = owner_unknown || listener.owner_process_id == 0;
    described.push_back(
        AddressText(listener) + " by " +
        OwnerText(listeners, listener.owner_process_id, service_process_id));
  }
  if (reachable.empty()) {
    return Line(Verdict::kInfo, kCheck, "nothing listens at 127.0.0.1:5431");
  }
  const std::string listening = "listening at " + Joined(described, "; ");
  // A port held by another owner is a problem. EndpointHeldByAnotherProgram decides this from the
  // reachable listeners and the service's process id.
  if (EndpointHeldByAnotherProgram(reachable, kServicePort,
                                   service_process_id)) {
    return Line(Verdict::kProblem, kCheck,
                "another program holds the port: " + listening +
                    "; the program sends no start request while it does");
  }
  // A listener whose owner Windows could not tell leaves the line at info, since it cannot be
  // shown to be the service.
  return Line(owner_unknown ? Verdict::kInfo : Verdict::kOk, kCheck, listening);
}

std::string DurationText(uint32_t ms) {
  // Whole seconds print as seconds: 5000 gives "5 s", and 2500 gives "2500 ms".
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

ReportLine CheckReachable(const DiagnosisFacts& facts) {
  constexpr char kCheck[] = "reachable";
  const ConnectFacts& connect = facts.connect;
  if (!connect.not_checked.empty()) {
    return NotChecked(kCheck, connect.not_checked);
  }
  // A service that is not registered, or stopped, has no process that
  // could listen; one starting, stopping or paused may have.
  const ServiceStateFacts& service = facts.service;
  const ServiceStatusOutcome& status = service.status;
  // When the service state could not be read, absent and running are both false, so the connection
  // result is judged on its own.
  const bool read = service.not_checked.empty();
  const bool absent =
      read && (status.read ? status.state == kServiceStopped
                           : status.error_code == kErrorServiceDoesNotExist);
  const bool running = read && status.read && status.state == kServiceRunning;
  switch (connect.result) {
    case ConnectResult::kConnected:
      // A connection while the service is stopped or unregistered means some other program
      // listens.
      if (absent) {
        return Line(Verdict::kProblem, kCheck,
                    "127.0.0.1:5431 took a connection although DevozORE is "
                    "not running: another program holds the port");
      }
      return Line(Verdict::kOk, kCheck,
                  "127.0.0.1:5431 took a connection (closed without "
                  "sending anything)");
    case ConnectResult::kRefused:
      // A refusal while the service runs is a problem; any other refusal is only info.
      if (running) {
        return Line(Verdict::kProblem, kCheck,
                    "127.0.0.1:5431 refused the connection although "
                    "DevozORE runs");
      }
      return Line(Verdict::kInfo, kCheck,
                  absent ? "nothing takes connections at 127.0.0.1:5431 "
                           "(DevozORE is not running)"
                         : "127.0.0.1:5431 refused the connection");
    // A timeout is a problem whatever the service state.
    case ConnectResult::kTimedOut:
      return Line(Verdict::kProblem, kCheck,
                  "127.0.0.1:5431 did not take a connection within " +
                      DurationText(connect.limit_ms));
    case ConnectResult::kFailed:
      break;
  }
  // kFailed leaves the switch and reports the connection error as not checked.
  return NotChecked(
      kCheck, "the connection failed with " + ErrorText(connect.error_code));
}

ReportLine CheckDataFolder(const DataFolderFacts& data) {
  constexpr char kCheck[] = "data folder";
  if (!data.not_checked.empty()) return NotChecked(kCheck, data.not_checked);
  if (data.folder.empty()) {
    return NotChecked(kCheck, "the local application data folder is unknown");
  }
  const std::string folder = Text(data.folder);
  const std::string error = " (" + ErrorText(data.error_code) + ")";
  // Only the step that failed is reported, as a problem with its error code; kNone means the test
  // file was written and removed.
  switch (data.failed_step) {
    case DataFolderStep::kCreate:
      return Line(Verdict::kProblem, kCheck,
                  folder + " does not exist and cannot be created" + error);
    case DataFolderStep::kWrite:
      return Line(Verdict::kProblem, kCheck,
                  folder + ": no file can be written there" + error);
    case DataFolderStep::kRemove:
      return Line(
          Verdict::kProblem, kCheck,
          folder + ": a test file was written but cannot be removed" + error);
    case DataFolderStep::kNone:
      break;
  }
  std::string finding = folder + ": a test file was written and removed";
  // When existed is false, the folder was made only for the test, as the finding tells.
  if (!data.existed) {
    finding += "; the folder did not exist: made for the check, then removed";
  }
  return Line(Verdict::kOk, kCheck, finding);
}

ReportLine CheckLogFile(const LogFileFacts& log) {
  constexpr char kCheck[] = "log file";
  // Always info: a log that does not exist yet is expected before the service first writes one.
  if (!log.not_checked.empty()) return NotChecked(kCheck, log.not_checked);
  if (log.file.empty()) {
    return NotChecked(kCheck, "the data folder is unknown");
  }
  const std::string reported =
      Text(log.file) + " (the path reported to the interface)";
  if (!log.exists) {
    return Line(Verdict::kInfo, kCheck,
                reported + " does not exist: the service wrote no log yet");
  }
  return Line(Verdict::kInfo, kCheck,
              reported + ": " + std::to_string(log.size) +
                  " bytes, last written " + UtcTimeText(log.last_written));
}

std::string ExceptionText(uint32_t code) {
  static const std::map<uint32_t, const char*> kNames = {
      {0xC0000005, "access violation"},
      {0xC00000FD, "stack overflow"},
      {0x40000015, "abort"},
      {0xC0000409, "stack buffer overrun"},
      {0xE06D7363, "C++ exception"},
      {0x80000003, "breakpoint"},
      {0xC0000094, "integer division by zero"},
      {0xC000001D, "illegal instruction"},
      {0xC0000374, "heap corruption"},
  };
  const auto found = kNames.find(code);
  // Codes not in the table print as hex alone; 0xC0000005 gives "0xC0000005 (access violation)".
  if (found == kNames.end()) return Hex(code);
  return Hex(code) + " (" + found->second + ")";
}

ReportLine CheckCrashDumps(const CrashDumpFacts& dumps) {
  constexpr char kCheck[] = "crash dumps";
  if (!dumps.not_checked.empty()) return NotChecked(kCheck, dumps.not_checked);
  if (dumps.folder.empty()) {
    return NotChecked(kCheck, "the data folder is unknown");
  }
  const std::string folder = Text(dumps.folder);
  // No dump at all is the only ok outcome. Any dump makes an info line with the newest dump's time
  // and, when its code could be read, its exception.
  if (dumps.count == 0) return Line(Verdict::kOk, kCheck, "none in " + folder);
  std::string finding = std::to_string(dumps.count) + " in " + folder +
                        "; the newest written " +
                        UtcTimeText(dumps.newest_written) + ", ";
  finding += dumps.newest_exception
                 ? "exception " + ExceptionText(*dumps.newest_exception)
                 : std::string("its exception cannot be read");
  return Line(Verdict::kInfo, kCheck, finding);
}

ReportLine CheckSignIn(const DiagnosisFacts& facts) {
  constexpr char kCheck[] = "sign-in start";
  const SignInFacts& sign_in = facts.sign_in;
  if (!sign_in.not_checked.empty()) {
    return NotChecked(kCheck, sign_in.not_checked);
  }
  if (sign_in.values.empty()) {
    return Line(Verdict::kInfo, kCheck,
                "no Run value: the program does not start at sign-in");
  }
  Verdict verdict = Verdict::kOk;
  std::vector<std::string> found;
  // Every Run value is listed. One that runs another copy, or any value when this program's path
  // is unknown, turns the whole line into a problem.
  for (const RunValue& value : sign_in.values) {
    std::string text = value.key + "\\Devozore starts " +
                       Text(std::filesystem::path(value.command));
    if (facts.executable.empty()) {
      verdict = Verdict::kProblem;
      text += ", maybe not this copy: ";
      text += kUnknownProgramPath;
    } else if (CommandLineRunsProgram(value.command, facts.executable)) {
      text += ", this copy";
    } else {
      verdict = Verdict::kProblem;
      text += ", not this copy";
    }
    found.push_back(text);
  }
  return Line(verdict, kCheck, Joined(found, "; "));
}

ReportLine CheckInstance(const DiagnosisFacts& facts) {
  constexpr char kCheck[] = "running instance";
  const InstanceFacts& instance = facts.instance;
  if (!instance.not_checked.empty()) {
    return NotChecked(kCheck, instance.not_checked);
  }
  // Process id 0 with the claim held is read as an instance starting or ending.
  if (instance.process_id == 0) {
    return Line(Verdict::kInfo, kCheck,
                instance.claim_held
                    ? "starting or ending in this session (it has no window)"
                    : "not running in this session");
  }
  std::string finding =
      "running in this session, process " +
      std::to_string(instance.process_id) +
      (instance.program.empty() ? std::string(", program unknown")
                                : " (" + Text(instance.program) + ")");
  // Another copy is named only when both paths are known and differ; the line stays info either
  // way.
  if (!instance.program.empty() && !facts.executable.empty() &&
      !IsSamePath(instance.program, facts.executable)) {
    finding += ", another copy than this one";
  }
  return Line(Verdict::kInfo, kCheck, finding);
}

// kInfo, and any value outside the enum, print as info.
const char* VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return "ok";
    case Verdict::kProblem:
      return "problem";
    case Verdict::kInfo:
      break;
  }
  return "info";
}

// Reads four bytes little-endian, as in minidumps and version records: bytes 4D 44 4D 50 give
// 0x504D444D. The caller must have checked that the four bytes lie inside the string.
uint32_t ReadUint32(std::string_view bytes, uint64_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  }
  return value;
}

// A little-endian 16-bit read; the caller must have checked that both bytes are there.
uint16_t ReadUint16(std::string_view bytes, uint64_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

}  // namespace

const std::vector<std::string>& ShippedModules() {
  // Order matters: the first entry is the executable and the last is the service program, which
  // ShippedFiles relies on.
  static const std::vector<std::string> modules = {
      "devozore.exe",
      "ui_engine.dll",
      "file_picker_plugin.dll",
      "permissions_plugin.dll",
      "share_plugin.dll",
      "tray_plugin.dll",
      "link_opener_plugin.dll",
      std::string(kServiceFolderName) + "\\" + kServiceProgramName,
  };
  return modules;
}

const std::vector<std::string>& ShippedFiles() {
  // Takes the modules without the running executable and the service program. It then appends the
  // data folder, the install script and the service program, so the service's files end the list.
  static const std::vector<std::string> files = [] {
    std::vector<std::string> list(ShippedModules().begin() + 1,
                                  ShippedModules().end() - 1);
    list.push_back("data\\");
    list.push_back(std::string(kServiceFolderName) + "\\" + kInstallScriptName);
    list.push_back(ShippedModules().back());
    return list;
  }();
  return files;
}

Report Diagnose(const DiagnosisFacts& facts) {
  Report report;
  // The order of the checks is the order of the report's lines.
  report.lines = {
      CheckVersion(facts.version),
      CheckProgramFolder(facts),
      CheckFiles(facts.files),
      CheckSignatures(facts.signatures),
      CheckRegistration(facts),
      CheckServiceState(facts.service),
      CheckPort(facts),
      CheckReachable(facts),
      CheckDataFolder(facts.data_folder),
      CheckLogFile(facts.log_file),
      CheckCrashDumps(facts.crash_dumps),
      CheckSignIn(facts),
      CheckInstance(facts),
  };
  for (const ReportLine& line : report.lines) {
    if (line.verdict == Verdict::kProblem) ++report.problems;
  }
  // Exit code 1 for one problem or more, whatever their count.
  report.exit_code = report.problems == 0 ? 0 : 1;
  return report;
}

std::string FormatReport(const Report& report) {
  std::string text;
  for (const ReportLine& line : report.lines) {
    std::string verdict = VerdictText(line.verdict);
    // Pads every verdict to the width of "problem", seven characters, so the check names line up:
    // "ok" becomes "ok" plus five blanks.
    verdict.resize(sizeof "problem" - 1, ' ');
    text += verdict + " " + line.check + ": " + line.finding + "\r\n";
  }
  // Singular only for exactly one: "0 problems found", "1 problem found".
  text += std::to_string(report.problems) +
          (report.problems == 1 ? " problem" : " problems") + " found\r\n";
  return text;
}

// Reads the minidump header: signature at 0, stream count at 8, directory offset at 12. It then
// walks the 12-byte directory entries (type, size, offset) looking for the exception stream.
// Offsets are widened to 64 bits so that adding sizes cannot wrap. A read past the end, a bad
// signature or no exception stream gives nullopt.
std::optional<uint32_t> DumpExceptionCode(std::string_view dump) {
  constexpr uint32_t kSignature = 0x504D444D;  // "MDMP"
  constexpr uint32_t kExceptionStream = 6;
  constexpr uint64_t kHeaderSize = 32;
  constexpr uint64_t kEntrySize = 12;
  // The thread id and an alignment word come before the exception code.
  constexpr uint64_t kCodeOffset = 8;
  const uint64_t size = dump.size();
  if (size < kHeaderSize || ReadUint32(dump, 0) != kSignature) return {};
  const uint64_t streams = ReadUint32(dump, 8);
  const uint64_t directory = ReadUint32(dump, 12);
  for (uint64_t i = 0; i < streams; ++i) {
    const uint64_t entry = directory + i * kEntrySize;
    if (entry + kEntrySize > size) return {};
    if (ReadUint32(dump, entry) != kExceptionStream) continue;
    const uint64_t data_size = ReadUint32(dump, entry + 4);
    const uint64_t at = ReadUint32(dump, entry + 8);
    // The stream must hold the code's four bytes at offset 8, so at least 12 bytes, and they must
    // lie inside the file.
    if (data_size < kCodeOffset + 4 || at + kCodeOffset + 4 > size) return {};
    return ReadUint32(dump, at + kCodeOffset);
  }
  return {};
}

// Reads the product version from a VS_VERSIONINFO record. The key with its NUL takes 32 bytes from
// offset 6 and ends at 38, so the fixed part starts at 40. The record thus needs 92 bytes and a
// value length of at least 52. The key comparison includes the NUL. Example: dwProductVersionMS
// 0x00010002 and dwProductVersionLS 0x00030004 give "1.2.3+4".
std::string VersionFromRecord(std::string_view record) {
  // VS_VERSIONINFO: three 16-bit words, the key "VS_VERSION_INFO" in UTF-16
  // with its NUL, padding to a 4-byte boundary, then VS_FIXEDFILEINFO.
  constexpr char16_t kKey[] = u"VS_VERSION_INFO";
  constexpr uint64_t kKeyAt = 6;
  constexpr uint64_t kFixedSize = 52;
  constexpr uint32_t kFixedSignature = 0xFEEF04BD;
  const uint64_t key_end = kKeyAt + sizeof kKey;
  const uint64_t fixed = (key_end + 3) / 4 * 4;
  if (record.size() < fixed + kFixedSize ||
      ReadUint16(record, 2) < kFixedSize) {
    return {};
  }
  for (uint64_t i = 0; i < std::size(kKey); ++i) {
    if (ReadUint16(record, kKeyAt + 2 * i) != kKey[i]) return {};
  }
  if (ReadUint32(record, fixed) != kFixedSignature) return {};
  const uint32_t high = ReadUint32(record, fixed + 16);  // dwProductVersionMS
  const uint32_t low = ReadUint32(record, fixed + 20);   // dwProductVersionLS
  return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) +
         "." + std::to_string(low >> 16) + "+" + std::to_string(low & 0xFFFF);
}

// Formats Unix seconds as "YYYY-MM-DD HH:MM:SS UTC". Traced for 0: days 719468, era 4, day of era
// 135080, year of era 369, day of year 306 and shifted month 10. That makes January 1 of 369 +
// 1600 + 1 = 1970, giving "1970-01-01 00:00:00 UTC".
std::string UtcTimeText(int64_t seconds) {
  // Days to a civil date in the proleptic Gregorian calendar, in eras of
  // 400 years that begin on 1 March.
  int64_t days = seconds / 86400;
  int64_t of_day = seconds % 86400;
  // Division truncates toward zero, so -1 s first gives day 0 and -1 s of day. This step makes it
  // 23:59:59 of the day before, 1969-12-31.
  if (of_day < 0) {
    of_day += 86400;
    --days;
  }
  // Counts days from 0000-03-01 instead of 1970-01-01, the start the March-based eras need.
  days += 719468;
  // Floor division for negative days, so a date before year 0 lands in a negative era.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 +
                               day_of_era / 36524 - day_of_era / 146096) /
                              365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const int64_t month =
      shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February belong to the shifted year that began the March before, so they move to
  // the next civil year.
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  char text[96];
  std::snprintf(text, sizeof text,
                "%04" PRId64 "-%02" PRId64 "-%02" PRId64 " %02" PRId64
                ":%02" PRId64 ":%02" PRId64 " UTC",
                year, month, day, of_day / 3600, of_day / 60 % 60, of_day % 60);
  return text;
}

}  // namespace devozore
