/*
 * Tests for the diagnosis report. Each test builds DiagnosisFacts by hand, passes them through
 * Diagnose, and checks the Report's lines, verdicts, problem count and exit code, or the text that
 * FormatReport makes. Healthy() is the baseline that every case starts from. StateCases() lists
 * single departures from it, each with only the lines it should change, and EachStateGivesItsLines
 * checks that every other line keeps its healthy verdict. The remaining tests feed byte images
 * built here to DumpExceptionCode and VersionFromRecord, and known second counts to UtcTimeText,
 * so no system is read.
 */
#include "runner/diagnosis.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vpn/testing/fake_vpn_system.h"

namespace devozore {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;
// Shared by the service status, the listener entry and owner_programs. When the listener's process
// matches the service's, the port line says "by the service".
constexpr uint32_t kServicePid = 1234;
constexpr uint16_t kPort = 5431;
constexpr int64_t kLogTime = 1765640000;  // 2025-12-13 15:33:20 UTC

// Binary paths and Run values are held in the platform's native string type, so the UTF-8 test
// text is converted to that type before it is stored.
std::filesystem::path::string_type Native(const std::string& utf8) {
  return std::filesystem::u8path(utf8).native();
}

// An installation under Program Files (/pf) with everything in order: the
// service registered from it and running, listening on 127.0.0.1:5431.
DiagnosisFacts Healthy() {
  DiagnosisFacts facts;
  facts.executable = TestPath("/pf/Devozore/devozore.exe");
  facts.version = {"", "2.3.1+121", 10, 0, 19045, 3803, "x64", "x64"};
  facts.installation.program_files = TestPath("/pf");
  facts.installation.recorded = true;
  // Differs from the executable only in letter case, yet the healthy report still calls it "the
  // copy the installer recorded". The comparison therefore must not depend on case.
  facts.installation.recorded_program = TestPath("/PF/devozore/DEVOZORE.EXE");
  // Result 0 for every shipped module gives "all 8 modules verified", so ShippedModules yields
  // eight names. Cases below index into this list, with devozore.exe first.
  for (const std::string& module : ShippedModules()) {
    facts.signatures.modules.push_back({module, 0});
  }
  // Read succeeded, no error, start type 3, which the report renders as "demand start". The path
  // is quoted, as the Service Control Manager stores it, and still matches this installation's
  // service.
  facts.registration.config = {
      true, 0, 3,
      Native("\"" + TestPathText("/pf/Devozore/service/devozore_service.exe") +
             "\"")};
  // Read succeeded, state 4, which the report calls "running", and the process shared with the
  // listener below.
  facts.service.status = {true, 0, 4, kServicePid};
  facts.listeners.table = {true, 0, {{kLoopback, kPort, kServicePid}}};
  facts.listeners.owner_programs = {{kServicePid, "service.exe"}};
  // The empty first field is the "could not be checked" text, which stays empty here. The 2000 ms
  // limit is what a timeout reports as "within 2 s".
  facts.connect = {"", ConnectResult::kConnected, 0, 2000};
  facts.data_folder.folder = TestPath("/local/Devozore");
  facts.data_folder.existed = true;
  facts.log_file = {"", TestPath("/local/Devozore/log/app.log"), true, 2048,
                    kLogTime};
  facts.crash_dumps.folder = TestPath("/local/Devozore/crashes");
  facts.sign_in.values = {
      {"HKLM\\Run", Native("\"" + TestPathText("/pf/Devozore/devozore.exe") +
                           "\" --hidden")}};
  // The last field tells whether the instance claim is held. The cases for "no instance" and "no
  // window" vary it with process 0.
  facts.instance = {"", 4321, TestPath("/pf/Devozore/devozore.exe"), true};
  return facts;
}

// Returns a static placeholder after a non-fatal failure, so the caller can still read a line and
// the test goes on to report every other mismatch.
const ReportLine& LineOf(const Report& report, const std::string& check) {
  for (const ReportLine& line : report.lines) {
    if (line.check == check) return line;
  }
  static const ReportLine kMissing{Verdict::kProblem, "(missing)", ""};
  ADD_FAILURE() << "no line for " << check;
  return kMissing;
}

// Turns verdicts into text so that a failing comparison prints readable names instead of enum
// values.
const char* Name(Verdict verdict) {
  return verdict == Verdict::kOk        ? "ok"
         : verdict == Verdict::kProblem ? "problem"
                                        : "info";
}

TEST(DiagnosisTest, HealthyInstallationReportsEveryCheckInOrder) {
  const Report report = Diagnose(Healthy());
  const std::string pf = TestPathText("/pf/Devozore");
  const std::string local = TestPathText("/local/Devozore");
  // Each verdict word is padded to eight characters, each line ends with CRLF, and the lines must
  // appear in exactly this order.
  const std::string expected =
      "info    version: Devozore 2.3.1+121; Windows 10.0 build 19045.3803; "
      "x64 process on an x64 machine\r\n"
      "ok      program folder: " +
      pf +
      ": under Program Files; the copy the installer recorded\r\n"
      "ok      files: all present: ui_engine.dll, file_picker_plugin.dll, "
      "permissions_plugin.dll, share_plugin.dll, tray_plugin.dll, "
      "link_opener_plugin.dll, data\\, service\\install_service.bat, "
      "service\\devozore_service.exe\r\n"
      "ok      signatures: all 8 modules verified\r\n"
      "ok      service registration: DevozORE runs \"" +
      pf + TestPathText("/service/devozore_service.exe") +
      "\", demand start\r\n"
      "ok      service state: running, process 1234\r\n"
      "ok      port 5431: listening at 127.0.0.1 by the service, process "
      "1234 (service.exe)\r\n"
      "ok      reachable: 127.0.0.1:5431 took a connection (closed without "
      "sending anything)\r\n"
      "ok      data folder: " +
      local +
      ": a test file was written and removed\r\n"
      "info    log file: " +
      local + TestPathText("/log/app.log") +
      " (the path reported to the interface): 2048 bytes, last written "
      "2025-12-13 15:33:20 UTC\r\n"
      "ok      crash dumps: none in " +
      local + TestPathText("/crashes") +
      "\r\n"
      "ok      sign-in start: HKLM\\Run\\Devozore starts \"" +
      pf + TestPathText("/devozore.exe") +
      "\" --hidden, this copy\r\n"
      "info    running instance: running in this session, process 4321 (" +
      pf + TestPathText("/devozore.exe") +
      ")\r\n"
      "0 problems found\r\n";
  EXPECT_EQ(FormatReport(report), expected);
  EXPECT_EQ(report.problems, 0);
  EXPECT_EQ(report.exit_code, 0);
}

// One state of the machine: how it differs from Healthy(), and the lines it
// changes (check, verdict, a part of the finding). Every other line keeps
// its verdict from Healthy().
struct StateCase {
  const char* name;
  std::function<void(DiagnosisFacts&)> change;
  // Each tuple holds a check name, its expected verdict, and a piece of text that must occur
  // somewhere in that line's finding (a substring, not the whole finding).
  std::vector<std::tuple<std::string, Verdict, std::string>> lines;
};

// A failed read with error 1060, which the cases below render as "not registered".
const ServiceStatusOutcome kNotRegistered{false, 1060, 0, 0};
// A successful read with state 1, which the report calls "stopped", and no process.
const ServiceStatusOutcome kStopped{true, 0, 1, 0};

// Clears both facts together, since a stopped service leaves no listener and a connection to the
// port is refused.
void NothingListens(DiagnosisFacts& facts) {
  facts.listeners.table.listeners.clear();
  facts.connect.result = ConnectResult::kRefused;
}

void ListenerOf(DiagnosisFacts& facts, TcpListener listener) {
  facts.listeners.table.listeners = {listener};
}

std::vector<StateCase> StateCases() {
  using V = Verdict;
  const std::string other = TestPathText("/home/u/Downloads/devozore");
  return {
      {"a read that overran",
       [](DiagnosisFacts& f) { f.registration.not_checked = "timed out"; },
       {{"service registration", V::kProblem,
         "could not be checked: timed out"}}},
      {"no version record, Windows unknown",
       [](DiagnosisFacts& f) {
         // An empty version, major version 0 and an empty machine each get their own "unknown"
         // wording, while the process architecture still prints.
         f.version.program_version.clear();
         f.version.windows_major = 0;
         f.version.machine_architecture.clear();
       },
       {{"version", V::kInfo,
         "Devozore (no version record); Windows (version unknown); x64 "
         "process"}}},
      {"a copy outside Program Files",
       [other](DiagnosisFacts& f) {
         f.executable = TestPath(other + "/devozore.exe");
       },
       {{"program folder", V::kProblem,
         other + ": outside Program Files (" + TestPathText("/pf") +
             "), so setup starts and installs no service from here; install "
             "Devozore with its installer; not the copy the installer "
             "recorded"},
        {"service registration", V::kProblem, ", not this installation's"},
        {"sign-in start", V::kProblem, "--hidden, not this copy"},
        {"running instance", V::kInfo, ", another copy than this one"}}},
      {"a sibling folder whose name begins with Program Files'",
       [](DiagnosisFacts& f) {
         // "/pf Evil" begins with the text "/pf" but is not inside that folder. The containment
         // test must compare path components, not string prefixes.
         f.executable = TestPath("/pf Evil/Devozore/devozore.exe");
         f.installation.recorded = false;
         // Error 2 while reading the record is shown in "no installation recorded" as an ok
         // verdict, not as a failure to read.
         f.installation.record_error = 2;
       },
       {{"program folder", V::kProblem, "outside Program Files"},
        {"service registration", V::kProblem, "not this installation's"},
        {"sign-in start", V::kProblem, "not this copy"}}},
      {"Program Files unknown",
       [](DiagnosisFacts& f) { f.installation.program_files.clear(); },
       {{"program folder", V::kProblem,
         ": the Program Files folder is unknown"}}},
      {"another copy recorded by the installer",
       [](DiagnosisFacts& f) {
         f.installation.recorded_program = TestPath("/pf/Other/devozore.exe");
       },
       {{"program folder", V::kProblem,
         "under Program Files; not the copy the installer recorded (" +
             TestPathText("/pf/Other/devozore.exe") + ")"}}},
      {"no installation recorded",
       [](DiagnosisFacts& f) {
         f.installation.recorded = false;
         f.installation.record_error = 2;
       },
       {{"program folder", V::kOk,
         "under Program Files; no installation recorded"}}},
      {"the installer's record unreadable",
       [](DiagnosisFacts& f) {
         f.installation.recorded = false;
         // Any other error code is reported by its number, and the verdict stays ok.
         f.installation.record_error = 5;
       },
       {{"program folder", V::kOk,
         "the installer's record could not be read (error 5)"}}},
      {"the program's own path unknown",
       [](DiagnosisFacts& f) { f.executable.clear(); },
       {{"program folder", V::kProblem,
         "could not be checked: the program's own path is unknown"},
        {"service registration", V::kProblem,
         "whether that is this installation's cannot be told"},
        {"sign-in start", V::kProblem, ", maybe not this copy"}}},
      {"files missing",
       [](DiagnosisFacts& f) {
         // Names are listed in the order given, with their backslash separators kept.
         f.files.missing = {"ui_engine.dll", "service\\install_service.bat"};
       },
       {{"files", V::kProblem,
         "missing: ui_engine.dll, service\\install_service.bat"}}},
      {"an unsigned build",
       [](DiagnosisFacts& f) {
         // When every module returns this result the build counts as unsigned, which is only info.
         // The same result beside signed modules is a problem.
         for (auto& module : f.signatures.modules) module.result = 0x800B0100;
       },
       {{"signatures", V::kInfo, "no module is signed (an unsigned build)"}}},
      {"a signed module changed after signing",
       [](DiagnosisFacts& f) { f.signatures.modules[1].result = 0x80096010; },
       {{"signatures", V::kProblem,
         "ui_engine.dll: signed but the file was changed after it was signed "
         "(0x80096010); 7 verified, 0 unsigned"}}},
      {"a signature of unknown distrust",
       [](DiagnosisFacts& f) { f.signatures.modules[0].result = 0x80070005; },
       {{"signatures", V::kProblem,
         "devozore.exe: signed but not trusted (0x80070005)"}}},
      {"an unsigned module among signed ones",
       [](DiagnosisFacts& f) { f.signatures.modules[5].result = 0x800B0100; },
       {{"signatures", V::kProblem,
         "unsigned beside signed modules: tray_plugin.dll; 7 verified, 1 "
         "unsigned"}}},
      {"nothing installed",
       [](DiagnosisFacts& f) {
         // Error 1060 from both reads, with nothing listening, makes registration a problem but
         // the service, port and reachability lines only info.
         f.registration.config = {false, 1060, 0, {}};
         f.service.status = kNotRegistered;
         NothingListens(f);
       },
       {{"service registration", V::kProblem,
         "DevozORE is not registered (the program's \"Set up service\" "
         "registers it)"},
        {"service state", V::kInfo, "DevozORE is not registered"},
        {"port 5431", V::kInfo, "nothing listens at 127.0.0.1:5431"},
        {"reachable", V::kInfo,
         "nothing takes connections at 127.0.0.1:5431 (DevozORE is not "
         "running)"}}},
      {"the Service Control Manager refuses",
       [](DiagnosisFacts& f) {
         // Error 5 leaves the service's process unknown, so the healthy listener at 1234 no longer
         // matches it.
         f.registration.config = {false, 5, 0, {}};
         f.service.status = {false, 5, 0, 0};
       },
       {{"service registration", V::kProblem,
         "could not be checked: the Service Control Manager answered error "
         "5"},
        {"service state", V::kProblem,
         "could not be checked: the Service Control Manager answered error "
         "5"},
        // The listener's owner is not the service's known process now.
        {"port 5431", V::kProblem, "another program holds the port"}}},
      {"registered with another program",
       [](DiagnosisFacts& f) {
         // The unquoted path is compared against the installation's service path and named in full
         // in the finding.
         f.registration.config.binary_path =
             Native(TestPathText("/other/service/devozore_service.exe"));
       },
       {{"service registration", V::kProblem,
         "DevozORE runs " +
             TestPathText("/other/service/devozore_service.exe") +
             ", not this installation's " +
             TestPathText("/pf/Devozore/service/devozore_service.exe")}}},
      {"disabled",
       [](DiagnosisFacts& f) { f.registration.config.start_type = 4; },
       {{"service registration", V::kProblem, ", but it is disabled"}}},
      {"installed but stopped",
       [](DiagnosisFacts& f) {
         f.service.status = kStopped;
         NothingListens(f);
       },
       {{"service state", V::kInfo, "stopped (the program's set-up starts it)"},
        {"port 5431", V::kInfo, "nothing listens"},
        {"reachable", V::kInfo, "(DevozORE is not running)"}}},
      {"start pending, listening already",
       [](DiagnosisFacts& f) { f.service.status.state = 2; },
       {{"service state", V::kInfo, "start pending, process 1234"}}},
      {"start pending, not listening yet",
       [](DiagnosisFacts& f) {
         f.service.status.state = 2;
         NothingListens(f);
       },
       {{"service state", V::kInfo, "start pending"},
        {"port 5431", V::kInfo, "nothing listens"},
        {"reachable", V::kInfo, "127.0.0.1:5431 refused the connection"}}},
      {"paused",
       [](DiagnosisFacts& f) { f.service.status.state = 7; },
       {{"service state", V::kProblem, "paused: it takes no requests"}}},
      {"a state Windows does not define",
       [](DiagnosisFacts& f) { f.service.status.state = 9; },
       {{"service state", V::kProblem,
         "in state 9, which Windows does not define, process 1234"}}},
      {"port held by another program",
       [](DiagnosisFacts& f) {
         // Address 0 in the IPv4 field prints as 0.0.0.0. Process 999 is not the service, so the
         // port is held by another program.
         ListenerOf(f, {0, kPort, 999});
         f.listeners.owner_programs = {{999, "C:\\evil.exe"}};
       },
       {{"port 5431", V::kProblem,
         "another program holds the port: listening at 0.0.0.0 by process "
         "999 (C:\\evil.exe); the program sends no start request while it "
         "does"}}},
      {"port held on every IPv6 address, program unknown",
       [](DiagnosisFacts& f) {
         // Added beside the service's own listener. With no owner_programs entry for 999 the
         // program prints as unknown, and an IPv6 address of all zeros prints as [::].
         TcpListener any6{0, kPort, 999, true, {}};
         f.listeners.table.listeners.push_back(any6);
       },
       {{"port 5431", V::kProblem, "; [::] by process 999 (program unknown)"}}},
      {"the kernel's HTTP server",
       [](DiagnosisFacts& f) {
         TcpListener mapped{0, kPort, 4, true, {}};
         mapped.address6[10] = mapped.address6[11] = 0xFF;
         mapped.address6[12] = 127;
         mapped.address6[15] = 1;
         // Process 4 is taken as the kernel's HTTP server and judged ok, although it is not the
         // service's process.
         ListenerOf(f, mapped);
       },
       {{"port 5431", V::kOk,
         "listening at [::ffff:127.0.0.1] by the kernel's HTTP server "
         "(process 4)"}}},
      {"listeners elsewhere are not the port's",
       [](DiagnosisFacts& f) {
         // The right port on another IPv4 address, and loopback on port 80, both leave every line
         // unchanged.
         f.listeners.table.listeners.push_back({0xC0A80102, kPort, 999});
         f.listeners.table.listeners.push_back({kLoopback, 80, 999});
       },
       {}},
      {"an owner Windows cannot tell",
       [](DiagnosisFacts& f) {
         // Owner process 0 prints as an owner Windows cannot tell, and is only info.
         ListenerOf(f, {kLoopback, kPort, 0});
       },
       {{"port 5431", V::kInfo,
         "listening at 127.0.0.1 by an owner Windows cannot tell"}}},
      {"the table of listeners unreadable",
       [](DiagnosisFacts& f) {
         // Read failed with error 50 and no entries, so the port line cannot be judged.
         f.listeners.table = {false, 50, {}};
       },
       {{"port 5431", V::kProblem,
         "could not be checked: the table of listeners could not be read "
         "(error 50)"}}},
      {"port taken while the service is stopped, owner unknown",
       [](DiagnosisFacts& f) {
         f.service.status = kStopped;
         // With the service stopped, a successful connect to the port must come from something
         // else. That makes reachability the problem, not the port line.
         ListenerOf(f, {kLoopback, kPort, 0});
       },
       {{"service state", V::kInfo, "stopped"},
        {"port 5431", V::kInfo, "an owner Windows cannot tell"},
        {"reachable", V::kProblem,
         "127.0.0.1:5431 took a connection although DevozORE is not "
         "running: another program holds the port"}}},
      {"running but refusing",
       [](DiagnosisFacts& f) { f.connect.result = ConnectResult::kRefused; },
       {{"reachable", V::kProblem,
         "refused the connection although DevozORE runs"}}},
      {"a connection that is never taken",
       [](DiagnosisFacts& f) { f.connect.result = ConnectResult::kTimedOut; },
       {{"reachable", V::kProblem,
         "127.0.0.1:5431 did not take a connection within 2 s"}}},
      {"a connection that fails",
       [](DiagnosisFacts& f) {
         f.connect.result = ConnectResult::kFailed;
         // Only kFailed prints the error code.
         f.connect.error_code = 10055;
       },
       {{"reachable", V::kProblem,
         "could not be checked: the connection failed with error 10055"}}},
      {"a data folder that cannot be made",
       [](DiagnosisFacts& f) {
         // Which step failed picks the wording: kCreate on a folder that did not exist, kWrite, or
         // kRemove.
         f.data_folder.existed = false;
         f.data_folder.failed_step = DataFolderStep::kCreate;
         f.data_folder.error_code = 5;
       },
       {{"data folder", V::kProblem,
         "does not exist and cannot be created (error 5)"}}},
      {"a data folder that cannot be written",
       [](DiagnosisFacts& f) {
         f.data_folder.failed_step = DataFolderStep::kWrite;
         f.data_folder.error_code = 112;
       },
       {{"data folder", V::kProblem,
         ": no file can be written there (error 112)"}}},
      {"a test file that cannot be removed",
       [](DiagnosisFacts& f) {
         f.data_folder.failed_step = DataFolderStep::kRemove;
         f.data_folder.error_code = 32;
       },
       {{"data folder", V::kProblem,
         "a test file was written but cannot be removed (error 32)"}}},
      {"a data folder made for the check",
       [](DiagnosisFacts& f) { f.data_folder.existed = false; },
       {{"data folder", V::kOk,
         "; the folder did not exist: made for the check, then removed"}}},
      {"no local application data folder",
       [](DiagnosisFacts& f) {
         // The log file and crash dump folder sit under the same unknown folder, so all three
         // checks cannot be made.
         f.data_folder.folder.clear();
         f.log_file.file.clear();
         f.crash_dumps.folder.clear();
       },
       {{"data folder", V::kProblem,
         "could not be checked: the local application data folder is "
         "unknown"},
        {"log file", V::kProblem, "could not be checked"},
        {"crash dumps", V::kProblem, "could not be checked"}}},
      {"no log yet",
       [](DiagnosisFacts& f) { f.log_file.exists = false; },
       {{"log file", V::kInfo,
         "(the path reported to the interface) does not exist: the service "
         "wrote no log yet"}}},
      {"crash dumps",
       [](DiagnosisFacts& f) {
         // A count, time and code together give the full line. With only the count set, as in the
         // next case, the exception is reported as unreadable.
         f.crash_dumps.count = 2;
         f.crash_dumps.newest_written = kLogTime;
         f.crash_dumps.newest_exception = 0xC0000005;
       },
       {{"crash dumps", V::kInfo,
         "2 in " + TestPathText("/local/Devozore/crashes") +
             "; the newest written 2025-12-13 15:33:20 UTC, exception "
             "0xC0000005 (access violation)"}}},
      {"a crash dump that cannot be read",
       [](DiagnosisFacts& f) { f.crash_dumps.count = 1; },
       {{"crash dumps", V::kInfo, "its exception cannot be read"}}},
      {"no sign-in start",
       [](DiagnosisFacts& f) { f.sign_in.values.clear(); },
       {{"sign-in start", V::kInfo,
         "no Run value: the program does not start at sign-in"}}},
      {"a sign-in start of another copy",
       [](DiagnosisFacts& f) {
         // Added after the HKLM value. Each Run value is judged separately, and one foreign copy
         // makes the line a problem.
         f.sign_in.values.push_back(
             {"HKCU\\Run", Native(TestPathText("/old/devozore.exe"))});
       },
       {{"sign-in start", V::kProblem,
         "this copy; HKCU\\Run\\Devozore starts " +
             TestPathText("/old/devozore.exe") + ", not this copy"}}},
      {"no instance",
       [](DiagnosisFacts& f) {
         // Process 0 and no claim held: not running.
         f.instance = {"", 0, {}, false};
       },
       {{"running instance", V::kInfo, "not running in this session"}}},
      {"an instance without a window yet",
       [](DiagnosisFacts& f) {
         // Claim held but no process found, which the report reads as an instance with no window
         // yet.
         f.instance = {"", 0, {}, true};
       },
       {{"running instance", V::kInfo,
         "starting or ending in this session (it has no window)"}}},
  };
}

// The expected verdicts start from the healthy report, so a case lists only the lines it changes.
// Any other verdict that moves fails the test.
TEST(DiagnosisTest, EachStateGivesItsLines) {
  const Report healthy = Diagnose(Healthy());
  for (const StateCase& state : StateCases()) {
    SCOPED_TRACE(state.name);
    DiagnosisFacts facts = Healthy();
    state.change(facts);
    const Report report = Diagnose(facts);
    std::map<std::string, Verdict> expected;
    for (const ReportLine& line : healthy.lines) {
      expected[line.check] = line.verdict;
    }
    for (const auto& [check, verdict, finding] : state.lines) {
      expected[check] = verdict;
      const ReportLine& line = LineOf(report, check);
      EXPECT_NE(line.finding.find(finding), std::string::npos)
          << check << ": " << line.finding;
    }
    int problems = 0;
    // The same number of lines as in Healthy(), so no case may add or drop a check.
    ASSERT_EQ(report.lines.size(), healthy.lines.size());
    for (const ReportLine& line : report.lines) {
      EXPECT_STREQ(Name(line.verdict), Name(expected[line.check]))
          << line.check << ": " << line.finding;
      if (line.verdict == Verdict::kProblem) ++problems;
    }
    EXPECT_EQ(report.problems, problems);
    // The exit code is 1 whenever at least one line is a problem, and 0 otherwise.
    EXPECT_EQ(report.exit_code, problems == 0 ? 0 : 1);
  }
}

TEST(DiagnosisTest, ClosingLineCountsProblems) {
  DiagnosisFacts facts = Healthy();
  facts.files.missing = {"ui_engine.dll"};
  std::string text = FormatReport(Diagnose(facts));
  EXPECT_NE(text.find("\r\nproblem files: missing: ui_engine.dll\r\n"),
            std::string::npos)
      << text;
  // The text ends with CRLF at size - 2. Searching back from size - 3 skips it and finds the CRLF
  // before the closing line.
  EXPECT_EQ(text.substr(text.rfind("\r\n", text.size() - 3)),
            "\r\n1 problem found\r\n");
  // A not_checked text on the version line adds a second problem, and that line comes first in the
  // text.
  facts.version.not_checked = "no thread to read it: resource unavailable";
  const Report report = Diagnose(facts);
  text = FormatReport(report);
  EXPECT_EQ(text.find("problem version: could not be checked: no thread to "
                      "read it: resource unavailable\r\n"),
            0u)
      << text;
  EXPECT_EQ(text.substr(text.rfind("\r\n", text.size() - 3)),
            "\r\n2 problems found\r\n");
  EXPECT_EQ(report.exit_code, 1);
}

// A minidump of `size` bytes: the header, a directory of `entries` (type,
// size, offset) at offset 32, and `code` at `code_at`.
std::string Dump(std::vector<std::array<uint32_t, 3>> entries, uint32_t code_at,
                 uint32_t code, size_t size) {
  // Zero-filled, so every byte that is not written below reads as 0.
  std::string dump(size, '\0');
  // Writes little-endian and silently drops bytes past the end. This lets cases place offsets
  // outside a short dump.
  const auto put = [&dump](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      if (at + i < dump.size())
        dump[at + i] = static_cast<char>(value >> (8 * i));
    }
  };
  put(0, 0x504D444D);
  put(4, 0xA793);
  put(8, static_cast<uint32_t>(entries.size()));
  // The directory's offset, which puts its first 12-byte entry right after a 32-byte header.
  put(12, 32);
  for (size_t i = 0; i < entries.size(); ++i) {
    for (size_t j = 0; j < 3; ++j) put(32 + 12 * i + 4 * j, entries[i][j]);
  }
  // Written last, so it can overwrite any earlier byte; the "cut in the header" case writes its
  // value at 0.
  put(code_at, code);
  return dump;
}

TEST(DiagnosisTest, ReadsTheExceptionCodeOfADump) {
  struct Case {
    const char* name;
    std::string dump;
    std::optional<uint32_t> code;
  };
  const std::vector<Case> cases = {
      {"exception stream second",
       Dump({{3, 16, 64}, {6, 168, 80}}, 88, 0xC0000005, 256), 0xC0000005},
      {"no exception stream", Dump({{3, 16, 64}}, 88, 0xC0000005, 256), {}},
      {"stream past the end", Dump({{6, 168, 250}}, 258, 1, 256), {}},
      {"stream too small", Dump({{6, 8, 80}}, 88, 1, 256), {}},
      {"directory past the end",
       Dump({{3, 16, 64}, {6, 168, 80}}, 88, 1, 50),
       {}},
      {"not a dump", std::string(256, 'M'), {}},
      {"cut in the header", Dump({}, 0, 0x504D444D, 31), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DumpExceptionCode(c.dump), c.code);
  }
  std::string huge_count = Dump({{6, 168, 80}}, 88, 7, 256);
  // A count of 0xFFFFFFFF still yields 7, because the entry at 32 is found inside the data. An
  // oversized count alone does not make the dump unreadable.
  huge_count[8] = huge_count[9] = huge_count[10] = huge_count[11] = '\xFF';
  EXPECT_EQ(DumpExceptionCode(huge_count), 7u);
}

// The bytes of a version record whose product version is 2.3.1.121, as
// windres writes it: lengths, the key, padding, VS_FIXEDFILEINFO.
std::string Record() {
  // The record's total length 0x035C, its value length 0x34, which is 52 bytes or the 13 words
  // below, and type 0, all little-endian.
  std::string record = {'\x5C', '\x03', '\x34', '\x00', '\x00', '\x00'};
  for (const char c : std::string("VS_VERSION_INFO")) {
    record += c;
    record += '\0';
  }
  record += std::string(4, '\0');  // the key's NUL and the padding
  // The words after the first are the structure version, the file version and then the product
  // version, the last two equal. 0x00020003 gives 2.3, and 0x00010079 gives 1 and 121, hence
  // "2.3.1+121".
  const uint32_t fixed[13] = {0xFEEF04BD, 0x00010000, 0x00020003, 0x00010079,
                              0x00020003, 0x00010079, 0x3F,       0,
                              0x4,        0x1,        0,          0,
                              0};
  for (const uint32_t word : fixed) {
    for (int i = 0; i < 4; ++i) record += static_cast<char>(word >> (8 * i));
  }
  return record;
}

TEST(DiagnosisTest, ReadsTheProductVersionOfAVersionRecord) {
  EXPECT_EQ(VersionFromRecord(Record()), "2.3.1+121");
  std::string bad_signature = Record();
  // 6 header bytes + 30 key bytes + 4 zero bytes = 40, so this alters the first word.
  bad_signature[40] = 0;
  std::string other_key = Record();
  // The first character of the key.
  other_key[6] = 'X';
  std::string no_value = Record();
  // The low byte of the value length, which makes it 0.
  no_value[2] = 0;
  for (const std::string& record : {bad_signature, other_key, no_value,
                                    Record().substr(0, 91), std::string()}) {
    EXPECT_EQ(VersionFromRecord(record), "");
  }
}

TEST(DiagnosisTest, WritesUtcTimes) {
  // The cases cover the epoch, a leap day, a second before the epoch, and the last second of
  // February 2100, a year that is not a leap year.
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "1970-01-01 00:00:00 UTC"},
      {951782400, "2000-02-29 00:00:00 UTC"},
      {kLogTime, "2025-12-13 15:33:20 UTC"},
      {-1, "1969-12-31 23:59:59 UTC"},
      {4107542399, "2100-02-28 23:59:59 UTC"},
  };
  for (const auto& [seconds, text] : cases)
    EXPECT_EQ(UtcTimeText(seconds), text);
}

}  // namespace
}  // namespace devozore
