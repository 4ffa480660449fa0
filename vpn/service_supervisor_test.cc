#include "vpn/service_supervisor.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vpn/testing/fake_vpn_system.h"

namespace devozore {
namespace {

using StatusSteps = std::vector<FakeVpnSystem::StatusStep>;

// The service folder of the supervisors under test.
const std::filesystem::path kServiceDir = TestPath("/opt/devozore/service");
const std::filesystem::path kScript =
    TestPath("/opt/devozore/service/install_service.bat");
const std::filesystem::path kProgram =
    TestPath("/opt/devozore/service/devozore_service.exe");

constexpr ServiceStatusOutcome kNotInstalled{false, 1060, 0};
constexpr ServiceStatusOutcome kStatusDenied{false, 5, 0};
constexpr ServiceStatusOutcome kStopped{true, 0, 1};
constexpr ServiceStatusOutcome kStartPending{true, 0, 2};
constexpr ServiceStatusOutcome kStopPending{true, 0, 3};
constexpr ServiceStatusOutcome kRunning{true, 0, 4};
constexpr ServiceStatusOutcome kContinuePending{true, 0, 5};
constexpr ServiceStatusOutcome kPausePending{true, 0, 6};
constexpr ServiceStatusOutcome kPaused{true, 0, 7};

constexpr uint32_t kDemandStart = 3;
constexpr uint32_t kDisabled = 4;

constexpr char kNotStarted[] = "DevozORE service did not start in time";
constexpr char kNotStopped[] = "DevozORE service did not stop in time";

std::filesystem::path::string_type Quoted(const std::filesystem::path& path) {
  return std::filesystem::path("\"").native() + path.native() +
         std::filesystem::path("\"").native();
}

// The supervisor of "DevozORE" in `service_dir`.
ServiceSupervisor Supervisor(std::shared_ptr<const VpnSystem> system,
                             std::filesystem::path service_dir = kServiceDir) {
  return ServiceSupervisor(std::move(system), std::move(service_dir),
                           L"DevozORE");
}

// A fake in which the install script lies in kServiceDir.
std::shared_ptr<FakeVpnSystem> WithScript() {
  auto system = std::make_shared<FakeVpnSystem>();
  system->existing_paths = {kScript};
  return system;
}

// What the manager answers about the service's registration.
enum Registration {
  kOurs,          // demand start, this installation's program
  kOursDisabled,  // disabled, this installation's program
  kSibling,       // demand start, the program in a folder "service2"
  kNoProgram,     // demand start, no command line
  kBareProgram,   // demand start, devozore_service.exe without a folder
  kUnreadable,    // the query is refused
};

ServiceConfigOutcome Config(Registration registration) {
  switch (registration) {
    case kOurs:
      return {true, 0, kDemandStart, Quoted(kProgram)};
    case kOursDisabled:
      return {true, 0, kDisabled, Quoted(kProgram)};
    case kSibling:
      return {true, 0, kDemandStart,
              Quoted(TestPath("/opt/devozore/service2/devozore_service.exe"))};
    case kNoProgram:
      return {true, 0, kDemandStart, {}};
    case kBareProgram:
      return {true, 0, kDemandStart,
              std::filesystem::path("devozore_service.exe").native()};
    case kUnreadable:
      break;
  }
  return {false, 5, 0, {}};
}

// The service as the Service Control Manager shows it, and what a start
// request does to it.
struct Service {
  StatusSteps status;
  Registration registration = kOurs;
  ServiceStartOutcome start = {};
  StatusSteps after_start = {};
  std::filesystem::path service_dir = kServiceDir;  // the supervisor's
};

// A fake with the install script in place that shows `service`; the script,
// when it runs, succeeds and leaves the service running, as the real one
// does.
std::shared_ptr<FakeVpnSystem> FakeFor(const Service& service) {
  auto system = WithScript();
  system->service_status = service.status;
  system->service_config = Config(service.registration);
  system->start_outcome = service.start;
  system->status_after_start = service.after_start;
  system->status_after_launch = {{0, kRunning}};
  return system;
}

// The service folder, its install script, what running the script gives,
// and the service's status from the start (not installed before its first
// step).
enum Folder {
  kScriptThere,  // the supervisor's folder is kServiceDir, with the script
  kNoScript,     // the same folder, without the script
  kNoFolder,     // the supervisor knows no service folder
};
struct Script {
  Folder folder;
  LaunchOutcome launch;
  StatusSteps status = {};
};

// A fake that shows `script`: the script in kServiceDir unless the row says
// there is none.
std::shared_ptr<FakeVpnSystem> FakeFor(const Script& script) {
  auto system = script.folder == kNoScript ? std::make_shared<FakeVpnSystem>()
                                           : WithScript();
  system->service_status = script.status;
  system->launch_outcome = script.launch;
  return system;
}

// The calls in order, a run of one call written once with its count:
// "status, config, start, status x3".
std::string CallSummary(const std::vector<std::string>& calls) {
  std::string summary;
  for (size_t i = 0; i < calls.size();) {
    size_t run = 1;
    while (i + run < calls.size() && calls[i + run] == calls[i]) ++run;
    if (!summary.empty()) summary += ", ";
    summary += calls[i];
    if (run > 1) summary += " x" + std::to_string(run);
    i += run;
  }
  return summary;
}

// What Setup did: the calls it made (see CallSummary) and its answer.
struct Done {
  std::string calls;
  std::string message = {};  // empty: success
};

// Runs Setup of `supervisor` on `system` and checks it did `want`.
void ExpectSetupDoes(const ServiceSupervisor& supervisor,
                     const FakeVpnSystem& system, const Done& want) {
  const OpResult result = supervisor.Setup();
  EXPECT_EQ(result.ok, want.message.empty());
  EXPECT_EQ(result.message, want.message);
  EXPECT_EQ(CallSummary(system.service_calls()), want.calls);
}

// Every state the manager can report, and what Setup does with it. A start
// request makes the service start pending, then running 1.5 s later, unless
// a row says otherwise.
TEST(ServiceSupervisorTest, SetupActsOnTheStateRead) {
  const StatusSteps kUpAfter1500Ms = {{0, kStartPending}, {1500, kRunning}};
  const StatusSteps kUpAfter500Ms = {{0, kStartPending}, {500, kRunning}};
  const struct {
    const char* name;
    Service in;
    Done want;
  } cases[] = {
      {"running", {{{0, kRunning}}}, {"status"}},
      {"start pending, runs at 3 s",
       {{{0, kStartPending}, {3000, kRunning}}},
       {"status x8"}},
      {"continue pending, runs at 0.5 s",
       {{{0, kContinuePending}, {500, kRunning}}},
       {"status x3"}},
      {"start pending for ever",
       {{{0, kStartPending}}},
       {"status x62", kNotStarted}},
      {"stopped, ours: started directly",
       {{{0, kStopped}}, kOurs, {true, 0}, kUpAfter1500Ms},
       {"status, config, start, status x4"}},
      {"stop pending, stopped at 2 s, then started directly",
       {{{0, kStopPending}, {2000, kStopped}},
        kOurs,
        {true, 0},
        kUpAfter1500Ms},
       {"status x6, config, start, status x4"}},
      {"stop pending for ever",
       {{{0, kStopPending}}, kOurs, {true, 0}},
       {"status x62", kNotStopped}},
      {"stop pending, then deleted: the script",
       {{{0, kStopPending}, {1000, kNotInstalled}}, kOurs, {true, 0}},
       {"status x4, script, status"}},
      {"stopped, ours, accepted but never runs",
       {{{0, kStopped}}, kOurs, {true, 0}, {{0, kStartPending}}},
       {"status, config, start, status x61", kNotStarted}},
      {"stopped, ours, start refused: the script",
       {{{0, kStopped}}, kOurs, {false, 5}},
       {"status, config, start, script, status"}},
      {"stopped, ours, start fails otherwise: the script",
       {{{0, kStopped}}, kOurs, {false, 1058}},
       {"status, config, start, script, status"}},
      {"stopped, started by someone else meanwhile",
       {{{0, kStopped}}, kOurs, {false, 1056}, kUpAfter500Ms},
       {"status, config, start, status x3"}},
      // Windows refuses to start a paused service, as already running.
      {"paused, start says already running, still paused: the script",
       {{{0, kPaused}}, kOurs, {false, 1056}},
       {"status, config, start, status, script, status"}},
      {"stopped, disabled: the script",
       {{{0, kStopped}}, kOursDisabled},
       {"status, config, script, status"}},
      {"stopped, registered from a sibling folder: the script",
       {{{0, kStopped}}, kSibling},
       {"status, config, script, status"}},
      {"stopped, registration unreadable: the script",
       {{{0, kStopped}}, kUnreadable},
       {"status, config, script, status"}},
      {"stopped, no program registered: the script",
       {{{0, kStopped}}, kNoProgram},
       {"status, config, script, status"}},
      // Without a folder the program would be the bare name, which a bare
      // registration matches: no folder, never a start.
      {"stopped, no service folder, registered bare: no start, no script",
       {{{0, kStopped}}, kBareProgram, {true, 0}, kUpAfter1500Ms, {}},
       {"status", "Service directory not found"}},
      {"not installed: the script",
       {{{0, kNotInstalled}}},
       {"status, script, status"}},
      {"status unreadable: the script",
       {{{0, kStatusDenied}}, kOurs},
       {"status, script, status"}},
      {"pause pending: the script",
       {{{0, kPausePending}}, kOurs},
       {"status, script, status"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto system = FakeFor(c.in);
    ExpectSetupDoes(Supervisor(system, c.in.service_dir), *system, c.want);
    for (const std::wstring& name : system->service_queries()) {
      EXPECT_EQ(name, L"DevozORE");
    }
  }
}

// The script's own outcomes, on a service that is not installed before the
// row's status says otherwise.
TEST(ServiceSupervisorTest, SetupReportsTheScriptsOutcomes) {
  const struct {
    const char* name;
    Script in;
    Done want;
  } cases[] = {
      {"runs at once",
       {kScriptThere, {true, 0, 0}, {{1, kRunning}}},
       {"status, script, status x2"}},
      {"runs after 10 s",
       {kScriptThere, {true, 0, 0}, {{10000, kRunning}}},
       {"status, script, status x21"}},
      {"declined",
       {kScriptThere, {false, 1223, 0}},
       {"status, script", "User cancelled the elevation prompt"}},
      {"launch failed",
       {kScriptThere, {false, 5, 0}},
       {"status, script", "Failed to run install_service.bat, error: 5"}},
      {"script exits 2",
       {kScriptThere, {true, 0, 2}},
       {"status, script", "install_service.bat exited with code: 2"}},
      {"script exits -1",
       {kScriptThere, {true, 0, 0xFFFFFFFF}},
       {"status, script", "install_service.bat exited with code: 4294967295"}},
      {"no script",
       {kNoScript, {true, 0, 0}},
       {"status", "install_service.bat not found"}},
      {"no service folder",
       {kNoFolder, {true, 0, 0}},
       {"status", "Service directory not found"}},
      {"runs after 40 s",
       {kScriptThere, {true, 0, 0}, {{40000, kRunning}}},
       {"status, script, status x61", kNotStarted}},
      {"never runs",
       {kScriptThere, {true, 0, 0}},
       {"status, script, status x61", kNotStarted}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto system = FakeFor(c.in);
    ExpectSetupDoes(
        Supervisor(system, c.in.folder == kNoFolder ? std::filesystem::path()
                                                    : kServiceDir),
        *system, c.want);
  }
}

// Nothing is started or elevated from a service folder that users other than
// administrators could change: the folder must lie inside Program Files,
// compared by text. A service that already runs or is coming up is used
// wherever it was installed from.
TEST(ServiceSupervisorTest, StartsAndElevatesOnlyFromInsideProgramFiles) {
  constexpr char kNotProtected[] =
      "Service folder is not protected; install Devozore with its installer";
  constexpr char kExpands[] =
      "Service folder path holds % or !, which cmd would expand";
  const std::filesystem::path kProgramFiles = TestPath("/Program Files");
  const Service kStoppedOurs = {
      {{0, kStopped}}, kOurs, {true, 0}, {{0, kRunning}}};
  const Service kMissing = {{{0, kNotInstalled}}};
  const struct {
    const char* name;
    std::filesystem::path program_files;
    const char* service_dir;  // written with "/"
    Service in;
    Done want;
  } cases[] = {
      {"inside, stopped: started",
       kProgramFiles,
       "/Program Files/Devozore/service",
       kStoppedOurs,
       {"status, config, start, status"}},
      {"inside, not installed: the script",
       kProgramFiles,
       "/Program Files/Devozore/service",
       kMissing,
       {"status, script, status"}},
      {"inside, another case and a trailing separator",
       TestPath("/PROGRAM FILES/"),
       "/program files/Devozore/service",
       kMissing,
       {"status, script, status"}},
      {"inside, the other separator",
       std::filesystem::path("\\Program Files"),
       "/Program Files/Devozore/service",
       kMissing,
       {"status, script, status"}},
      {"outside, stopped: not started",
       kProgramFiles,
       "/Devozore/service",
       kStoppedOurs,
       {"status", kNotProtected}},
      {"outside, not installed: no script",
       kProgramFiles,
       "/Devozore/service",
       kMissing,
       {"status", kNotProtected}},
      {"a sibling whose name begins alike",
       kProgramFiles,
       "/Program Files Evil/Devozore/service",
       kMissing,
       {"status", kNotProtected}},
      {"a way back out",
       kProgramFiles,
       "/Program Files/../Users/u/Devozore/service",
       kMissing,
       {"status", kNotProtected}},
      {"Program Files unknown",
       {},
       "/Program Files/Devozore/service",
       kMissing,
       {"status", kNotProtected}},
      {"a percent sign: no script",
       kProgramFiles,
       "/Program Files/100%PATH%/service",
       kMissing,
       {"status", kExpands}},
      {"an exclamation mark: no script",
       kProgramFiles,
       "/Program Files/Devozore!/service",
       kMissing,
       {"status", kExpands}},
      {"outside, running: used as is",
       kProgramFiles,
       "/Devozore/service",
       {{{0, kRunning}}},
       {"status"}},
      {"outside, start pending: waited for",
       kProgramFiles,
       "/Devozore/service",
       {{{0, kStartPending}, {500, kRunning}}},
       {"status x3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path service_dir = TestPath(c.service_dir);
    const auto system = FakeFor(c.in);
    system->program_files_folder = c.program_files;
    system->existing_paths = {service_dir / "install_service.bat"};
    system->service_config = {true, 0, kDemandStart,
                              Quoted(service_dir / "devozore_service.exe")};
    ExpectSetupDoes(Supervisor(system, service_dir), *system, c.want);
  }
}

TEST(ServiceSupervisorTest, WaitsForStopAndStartOnTheSameHalfSecondPolls) {
  const auto system = FakeFor({{{0, kStopPending}, {1200, kStopped}},
                               kOurs,
                               {true, 0},
                               {{0, kStartPending}, {700, kRunning}}});
  EXPECT_TRUE(Supervisor(system).Setup().ok);
  // Stopped is first seen at 1500; the start is asked for then, and running
  // is first seen at 2500 (700 ms after the start, on the next poll).
  EXPECT_EQ(system->service_query_times_ms(),
            (std::vector<int64_t>{0, 0, 500, 1000, 1500, 1500, 2000, 2500}));
}

TEST(ServiceSupervisorTest, WaitPollsEveryHalfSecondAndAsksOnceMore) {
  const auto system = std::make_shared<FakeVpnSystem>();
  // Never running: queries at 0, 500, ..., 29500 and one after the limit.
  EXPECT_FALSE(Supervisor(system).WaitForServiceRunning(30000));
  std::vector<int64_t> expected;
  for (int64_t t = 0; t <= 30000; t += 500) expected.push_back(t);
  EXPECT_EQ(system->service_query_times_ms(), expected);
  EXPECT_EQ(expected.size(), 61u);
}

TEST(ServiceSupervisorTest, LastQueryAfterTheLimitCounts) {
  const auto system = std::make_shared<FakeVpnSystem>();
  // Running exactly when the last sleep ends.
  system->SetRunningFrom(30000);
  EXPECT_TRUE(Supervisor(system).WaitForServiceRunning(30000));
  EXPECT_EQ(system->service_query_times_ms().back(), 30000);
  EXPECT_EQ(system->service_query_times_ms().size(), 61u);
}

TEST(ServiceSupervisorTest, ZeroLimitAsksExactlyOnce) {
  const auto system = std::make_shared<FakeVpnSystem>();
  system->SetRunningFrom(0);
  EXPECT_TRUE(Supervisor(system).WaitForServiceRunning(0));
  EXPECT_EQ(system->service_query_times_ms(), std::vector<int64_t>{0});
}

TEST(ServiceSupervisorTest, InstallRunsCmdFromTheSystemFolder) {
  const auto system = std::make_shared<FakeVpnSystem>();
  const std::filesystem::path script =
      TestPath("/opt/dev oz & co/service/install_service.bat");
  system->existing_paths = {script};
  system->system_folder = TestPath("/windows/system32");
  EXPECT_TRUE(Supervisor(system, TestPath("/opt/dev oz & co/service"))
                  .InstallService()
                  .ok);
  ASSERT_EQ(system->launches().size(), 1u);
  const ElevatedLaunch launch = system->launches()[0];
  EXPECT_EQ(launch.program.native(),
            TestPath("/windows/system32/cmd.exe").native());
  EXPECT_EQ(launch.parameters, std::filesystem::path("/d /c \"\"").native() +
                                   script.native() +
                                   std::filesystem::path("\"\"").native());
  EXPECT_EQ(launch.working_folder.native(),
            TestPath("/opt/dev oz & co/service").native());
  EXPECT_TRUE(launch.hidden);
}

TEST(ServiceSupervisorTest, InstallNeverSearchesForCmd) {
  const auto system = WithScript();
  system->system_folder.clear();
  const OpResult result = Supervisor(system).InstallService();
  EXPECT_EQ(result.message, "Failed to run install_service.bat, error: 3");
  EXPECT_TRUE(system->launches().empty());
}

TEST(CommandLineRunsProgramTest, MatchesOnlyThisInstallationsProgram) {
  const char* const kOurs = R"(C:\app\service\devozore_service.exe)";
  const char* const kOursWithBlanks =
      R"(C:\dev oz & co\service\devozore_service.exe)";
  const struct {
    const char* command_line;
    const char* program;
    bool matches;
  } cases[] = {
      {R"("C:\app\service\devozore_service.exe")", kOurs, true},
      {R"("C:\app\service\devozore_service.exe" --port=5431)", kOurs, true},
      {R"("C:\app\service\devozore_service.exe"	-x)", kOurs, true},
      {R"("c:\APP\Service\DEVOZORE_SERVICE.EXE")", kOurs, true},
      {R"("C:/app/service/devozore_service.exe")", kOurs, true},
      {R"(C:\app\service\devozore_service.exe)", kOurs, true},
      {R"(C:\app\service\devozore_service.exe --port=5431)", kOurs, true},
      {R"("C:\dev oz & co\service\devozore_service.exe")", kOursWithBlanks,
       true},
      // An unquoted path with blanks could run C:\dev.exe.
      {R"(C:\dev oz & co\service\devozore_service.exe)", kOursWithBlanks,
       false},
      {R"("C:\app\service2\devozore_service.exe")", kOurs, false},
      {R"(C:\app\service2\devozore_service.exe)", kOurs, false},
      {R"("C:\app\service\devozore_service.exe2")", kOurs, false},
      {R"("C:\app\service\devozore_service.exe"x)", kOurs, false},
      {R"("C:\app\service\other.exe")", kOurs, false},
      {R"("C:\other\service\devozore_service.exe")", kOurs, false},
      {R"("C:\app\service\..\service\devozore_service.exe")", kOurs, false},
      {R"("C:\app\service\sub\devozore_service.exe")", kOurs, false},
      {R"("C:\app\service\devozore_service.exe)", kOurs, false},
      {R"(")", kOurs, false},
      {R"("")", kOurs, false},
      {"", kOurs, false},
      {R"("C:\app\service\devozore_service.exe")", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command_line);
    EXPECT_EQ(
        CommandLineRunsProgram(std::filesystem::path(c.command_line).native(),
                               std::filesystem::path(c.program)),
        c.matches);
  }
}

// Setup as it was: the script whenever the service was not running.
OpResult SetupAsBefore(const ServiceSupervisor& supervisor) {
  if (supervisor.IsServiceRunning()) return OpResult::Success();
  const OpResult installed = supervisor.InstallService();
  if (!installed.ok) return installed;
  if (supervisor.WaitForServiceRunning(30000)) return OpResult::Success();
  return OpResult::Failure("DevozORE service did not start in time");
}

// Consent prompts (runs of the install script) over a day of use, with Setup
// as it is and as it was. Each step that sets up meets the service in the
// state the day has left it in; the script leaves it running, an accepted
// start brings it up in a second. The day: sign-in after a restart of Windows
// (the service starts on demand, so it is stopped, and the program started at
// sign-in sets it up), connect (vpnSetup then vpnStart), disconnect (vpnStop
// only), a restart of the service, and a connect that meets it still
// starting.
TEST(ConsentPromptsTest, ADayOfUse) {
  struct Step {
    const char* name;
    bool sets_up;
    ServiceStatusOutcome status;
  };
  const struct {
    const char* name;
    bool installed;  // false: the first day, before any install
    ServiceStartOutcome start;
    int prompts_now;
    int prompts_before;
  } days[] = {
      {"ordinary day", true, {true, 0}, 0, 2},
      {"first day", false, {true, 0}, 1, 2},
      {"installed by a script that grants no start right",
       true,
       {false, 5},
       1,
       2},
  };
  for (const auto& day : days) {
    SCOPED_TRACE(day.name);
    const Step steps[] = {
        {"sign-in", true, day.installed ? kStopped : kNotInstalled},
        {"connect", true, kRunning},
        {"disconnect", false, kRunning},
        {"restart of the service", false, kStartPending},
        {"connect", true, kStartPending},
    };
    int prompts_now = 0;
    int prompts_before = 0;
    for (const bool before : {false, true}) {
      int& prompts = before ? prompts_before : prompts_now;
      for (const Step& step : steps) {
        if (!step.sets_up) continue;
        SCOPED_TRACE(step.name);
        const auto system = FakeFor({{{0, step.status}},
                                     kOurs,
                                     day.start,
                                     {{0, kStartPending}, {1000, kRunning}}});
        if (step.status.state == kStartPending.state) {
          system->service_status.push_back({2000, kRunning});
        }
        const ServiceSupervisor supervisor = Supervisor(system);
        const OpResult result =
            before ? SetupAsBefore(supervisor) : supervisor.Setup();
        EXPECT_TRUE(result.ok) << result.message;
        prompts += static_cast<int>(system->launches().size());
      }
    }
    EXPECT_EQ(prompts_now, day.prompts_now);
    EXPECT_EQ(prompts_before, day.prompts_before);
    std::cout << "consent prompts, " << day.name << ": now " << prompts_now
              << ", before " << prompts_before << "\n";
  }
}

}  // namespace
}  // namespace devozore
