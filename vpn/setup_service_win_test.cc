// Setup against the real Service Control Manager: the shipped install script
// runs elevated through cmd.exe from a folder under Program Files whose path
// holds blanks and an ampersand, registers the service stand-in as
// "DevozORE" and starts it; a service this installation registered and that
// is stopped, starting or stopping is brought up without the script; a
// start that fails is made again by the script; from a folder outside
// Program Files nothing is run or started. Every test leaves the service
// removed, so the suite can run again.

// Before anything that includes windows.h, as Winsock requires.
#include "vpn/testing/vpn_system_win_test_socket.h"
// The headers below may include windows.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/win/scoped_handles.h"
#include "ui/testing/hex.h"
#include "vpn/service_supervisor.h"
#include "vpn/testing/vpn_system_win_test_support.h"
#include "vpn/vpn_manager.h"
#include "vpn/vpn_system_win.h"

namespace devozore {
namespace {

namespace fs = std::filesystem;
using win_test::ReadFile;
using win_test::ShippedServiceFolder;
using win_test::WriteFile;

const fs::path kInstallRoot = L"C:\\Program Files\\dev oz & co";
// A folder any user may create and write into.
const fs::path kUnprotectedRoot = L"C:\\dev oz & co";

// Stops and deletes "DevozORE" if it is registered, and waits until it is
// gone: a service whose program has not yet ended stays "marked for
// deletion", and registering it again fails until it has (on a loaded
// machine that can take longer than any fixed wait). 60 s limits only turn
// a hang into a failure.
void RemoveService() {
  const ServiceHandle manager(
      OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return;
  {
    const ServiceHandle service(
        OpenServiceW(manager.get(), L"DevozORE",
                     SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service) return;
    SERVICE_STATUS status{};
    ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
    for (int i = 0; i < 600; ++i) {
      if (!QueryServiceStatus(service.get(), &status) ||
          status.dwCurrentState == SERVICE_STOPPED) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    DeleteService(service.get());
  }
  for (int i = 0; i < 600; ++i) {
    const ServiceHandle service(
        OpenServiceW(manager.get(), L"DevozORE", SERVICE_QUERY_STATUS));
    if (!service && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "DevozORE is still registered 60 s after its deletion";
}

// Queries the service's status until `wanted` holds for it; false after
// 60 s (a limit that only turns a hang into a failure). The manager is
// opened anew for each query: under Wine a handle opened before the service
// was registered does not find it.
template <typename Wanted>
bool AwaitStatus(Wanted wanted) {
  for (int i = 0; i < 600; ++i) {
    const ServiceHandle manager(
        OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const ServiceHandle service(
        OpenServiceW(manager.get(), L"DevozORE", SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    if (service && QueryServiceStatus(service.get(), &status) &&
        wanted(status)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool AwaitState(DWORD state) {
  return AwaitStatus([state](const SERVICE_STATUS& status) {
    return status.dwCurrentState == state;
  });
}

// Registers "DevozORE" for `program` with `start_type`, quoted, as the
// install script does.
void Register(const fs::path& program, DWORD start_type) {
  const ServiceHandle manager(
      OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  ASSERT_TRUE(manager) << GetLastError();
  const std::wstring command_line = L"\"" + program.wstring() + L"\"";
  const ServiceHandle service(CreateServiceW(
      manager.get(), L"DevozORE", L"DevozORE", SERVICE_QUERY_STATUS,
      SERVICE_WIN32_OWN_PROCESS, start_type, SERVICE_ERROR_NORMAL,
      command_line.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(service) << GetLastError();
}

void SendStop() {
  const ServiceHandle manager(
      OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const ServiceHandle service(
      OpenServiceW(manager.get(), L"DevozORE", SERVICE_STOP));
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status))
      << GetLastError();
}

// The real Windows edge, with the executable moved to `install_root`, a
// count of the status queries, start requests and elevated launches, the
// state the first status query read and the working folder of the last
// launch.
class RelocatedSystem : public VpnSystemWin {
 public:
  explicit RelocatedSystem(fs::path install_root = kInstallRoot)
      : install_root_(std::move(install_root)) {}
  std::filesystem::path ExecutablePath() const override {
    return install_root_ / "devozore.exe";
  }
  ServiceStatusOutcome ReadServiceStatus(
      const std::wstring& name) const override {
    const ServiceStatusOutcome status = VpnSystemWin::ReadServiceStatus(name);
    if (queries++ == 0) first_state = status.read ? status.state : 0;
    return status;
  }
  ServiceStartOutcome StartServiceProgram(
      const std::wstring& name) const override {
    ++starts;
    return VpnSystemWin::StartServiceProgram(name);
  }
  LaunchOutcome RunElevatedAndWait(
      const ElevatedLaunch& launch) const override {
    ++launches;
    launched_in = launch.working_folder;
    return VpnSystemWin::RunElevatedAndWait(launch);
  }
  // With `instant_time`, time passes only in SleepUntil, and at once: the
  // manager's limits are reached without being waited out. One thread only.
  Clock::time_point Now() const override {
    return instant_time ? instant_now_ : VpnSystemWin::Now();
  }
  void SleepUntil(Clock::time_point deadline) const override {
    if (!instant_time) return VpnSystemWin::SleepUntil(deadline);
    instant_now_ = std::max(instant_now_, deadline);
  }

  bool instant_time = false;

  mutable std::atomic<int> queries{0};
  mutable std::atomic<int> starts{0};
  mutable std::atomic<int> launches{0};
  mutable std::atomic<uint32_t> first_state{0};
  // Written by RunElevatedAndWait; read once the launch has returned.
  mutable fs::path launched_in;

 private:
  const fs::path install_root_;
  mutable Clock::time_point instant_now_{};
};

// Copies the shipped service folder into `root`\service.
void CopyServiceFolder(const fs::path& root) {
  fs::create_directories(root / "service");
  for (const char* name : {"devozore_service.exe", "install_service.bat",
                           "cncidr.dat", "cndomain.dat"}) {
    fs::copy_file(ShippedServiceFolder() / name, root / "service" / name);
  }
}

class SetupServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    RemoveService();
    std::error_code ignored;
    fs::remove_all(kInstallRoot, ignored);
    fs::remove_all(kUnprotectedRoot, ignored);
    CopyServiceFolder(kInstallRoot);
  }
  void TearDown() override {
    RemoveService();
    std::error_code ignored;
    fs::remove_all(kInstallRoot, ignored);
    fs::remove_all(kUnprotectedRoot, ignored);
  }

  const fs::path service_dir_ = kInstallRoot / "service";
  const std::shared_ptr<RelocatedSystem> system_ =
      std::make_shared<RelocatedSystem>();
  const VpnManager manager_{system_};
  // A supervisor of the same service and folder, to ask whether it runs.
  const ServiceSupervisor supervisor_{system_, service_dir_, L"DevozORE"};
};

TEST_F(SetupServiceTest, InstallsAndStartsTheServiceThroughTheScript) {
  // The service stays START_PENDING for 2 s: the script waits it out.
  WriteFile(service_dir_ / "control.txt", "start-delay-ms=2000\r\n");
  ASSERT_FALSE(supervisor_.IsServiceRunning());

  const OpResult setup = manager_.Setup();
  EXPECT_TRUE(setup.ok) << setup.message;
  EXPECT_EQ(system_->launches, 1);
  // The manager's service folder is the one beside the relocated executable.
  EXPECT_EQ(system_->launched_in, service_dir_);
  EXPECT_TRUE(supervisor_.IsServiceRunning());

  // The registered program is the copy in the new folder, and it answers.
  fs::remove(service_dir_ / "control.txt");
  const OpResult stop = manager_.Stop();
  EXPECT_TRUE(stop.ok) << stop.message;
  EXPECT_NE(ReadFile(service_dir_ / "requests.jsonl")
                .find("\"request_line\":\"POST /stop HTTP/1.1\""),
            std::string::npos);

  // Already running: no second launch.
  EXPECT_TRUE(manager_.Setup().ok);
  EXPECT_EQ(system_->launches, 1);
}

TEST_F(SetupServiceTest, ReportsTheScriptsExitCodeWithoutPolling) {
  WriteFile(service_dir_ / "install_service.bat", "@exit /b 2\r\n");
  const OpResult setup = manager_.Setup();
  EXPECT_FALSE(setup.ok);
  EXPECT_EQ(setup.message, "install_service.bat exited with code: 2");
  EXPECT_EQ(system_->launches, 1);
  EXPECT_EQ(system_->queries, 1);
}

TEST_F(SetupServiceTest, GivesUpThirtySecondsAfterTheScript) {
  // The script succeeds but registers nothing.
  WriteFile(service_dir_ / "install_service.bat", "@exit /b 0\r\n");
  system_->instant_time = true;
  const VpnSystem::Clock::time_point start = system_->Now();
  const OpResult setup = manager_.Setup();
  EXPECT_FALSE(setup.ok);
  EXPECT_EQ(setup.message, "DevozORE service did not start in time");
  EXPECT_EQ(system_->Now() - start, std::chrono::seconds(30));
  // One query before the script, one every 500 ms from 0 to 29.5 s after
  // it, and a last one at 30 s: each a real query of the Service Control
  // Manager.
  EXPECT_EQ(system_->queries, 62);
  EXPECT_EQ(system_->launches, 1);
}

// A service that is registered (by the test, as the script would) and then
// met by Setup in one state: brought up without the script when it is this
// installation's and not disabled, through the script otherwise. Afterwards
// it runs this installation's program either way.
TEST_F(SetupServiceTest, ActsOnTheRegisteredServicesState) {
  const struct {
    const char* name;
    const char* program_folder;  // under kInstallRoot
    DWORD start_type;
    const char* control;  // the stand-in's control file
    bool start_first;     // started by the test before Setup
    bool stop_first;      // then sent a stop
    DWORD state_met;      // what Setup's first query reads
    int starts;           // Setup's start requests
    int launches;         // runs of the script
  } cases[] = {
      {"registered and stopped", "service", SERVICE_DEMAND_START, "", false,
       false, SERVICE_STOPPED, 1, 0},
      {"start pending", "service", SERVICE_DEMAND_START,
       "start-delay-ms=4000\r\n", true, false, SERVICE_START_PENDING, 0, 0},
      {"stopping", "service", SERVICE_DEMAND_START, "stop-delay-ms=4000\r\n",
       true, true, SERVICE_STOP_PENDING, 1, 0},
      {"disabled", "service", SERVICE_DISABLED, "", false, false,
       SERVICE_STOPPED, 0, 1},
      {"registered from another folder", "service2", SERVICE_DEMAND_START, "",
       false, false, SERVICE_STOPPED, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path program_folder = kInstallRoot / c.program_folder;
    fs::create_directories(program_folder);
    std::error_code ignored;
    fs::copy_file(ShippedServiceFolder() / "devozore_service.exe",
                  program_folder / "devozore_service.exe",
                  fs::copy_options::skip_existing, ignored);
    WriteFile(program_folder / "control.txt", c.control);
    Register(program_folder / "devozore_service.exe", c.start_type);
    if (c.start_first) {
      const ServiceHandle manager(
          OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
      const ServiceHandle service(
          OpenServiceW(manager.get(), L"DevozORE", SERVICE_START));
      ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
      ASSERT_TRUE(
          AwaitState(c.stop_first ? SERVICE_RUNNING : SERVICE_START_PENDING));
    }
    if (c.stop_first) {
      SendStop();
      ASSERT_TRUE(AwaitState(SERVICE_STOP_PENDING));
    }

    const auto system = std::make_shared<RelocatedSystem>();
    const OpResult setup = VpnManager(system).Setup();
    EXPECT_TRUE(setup.ok) << setup.message;
    EXPECT_EQ(system->first_state, c.state_met);
    EXPECT_EQ(system->starts, c.starts);
    EXPECT_EQ(system->launches, c.launches);
    const VpnSystemWin real;
    const ServiceStatusOutcome status = real.ReadServiceStatus(L"DevozORE");
    EXPECT_TRUE(status.read && status.state == SERVICE_RUNNING) << status.state;
    EXPECT_TRUE(
        CommandLineRunsProgram(real.ReadServiceConfig(L"DevozORE").binary_path,
                               service_dir_ / "devozore_service.exe"));
    RemoveService();
  }
}

// The service runs as SYSTEM and any interactive user may start it: it takes
// no flags from a start request and writes no token.
TEST_F(SetupServiceTest, ServiceTakesNoStartArgumentsAndWritesNoToken) {
  const fs::path elsewhere = kInstallRoot / "chosen-by-the-user.jsonl";
  const std::wstring log_flag = L"--log=" + elsewhere.wstring();
  Register(service_dir_ / "devozore_service.exe", SERVICE_DEMAND_START);
  {
    const ServiceHandle manager(
        OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const ServiceHandle service(
        OpenServiceW(manager.get(), L"DevozORE", SERVICE_START));
    // As "sc start DevozORE --log=..." passes them.
    const wchar_t* arguments[] = {log_flag.c_str()};
    ASSERT_TRUE(StartServiceW(service.get(), 1, arguments)) << GetLastError();
  }
  ASSERT_TRUE(AwaitState(SERVICE_RUNNING));

  const OpResult start = manager_.Start(
      {{"servers", ui::EncodableList{"a"}}, {"token", "secret-token-7f3a"}});
  EXPECT_TRUE(start.ok) << start.message;
  EXPECT_FALSE(fs::exists(elsewhere));
  const std::string log = ReadFile(service_dir_ / "requests.jsonl");
  EXPECT_NE(log.find("\"request_line\":\"POST /start HTTP/1.1\""),
            std::string::npos);
  EXPECT_EQ(log.find("secret-token"), std::string::npos);
  // Nor as the log's "raw_hex" would show it.
  const std::string token = "secret-token";
  EXPECT_EQ(
      log.find(ui::testing::Hex(reinterpret_cast<const uint8_t*>(token.data()),
                                token.size(), ui::testing::HexForm::kPacked)),
      std::string::npos);
  // Wine keeps no access list on files (it reports one made from the file's
  // mode), so the log's own list cannot be read back here.
}

// A start that fails leaves the service stopped, and the script starts it
// again while it waits: here the first start finds port 5431 taken, so the
// program ends at once with the bind error, and the port is given back once
// the test has seen that.
TEST_F(SetupServiceTest, ScriptStartsTheServiceAgainAfterAFailedStart) {
  std::optional<win_test::LoopbackProbe> holder;
  holder.emplace(/*listen=*/true, AF_INET, 5431);
  ASSERT_NE(holder->port(), 0) << WSAGetLastError();

  OpResult setup = OpResult::Failure("Setup did not return");
  std::thread setup_thread([&] { setup = manager_.Setup(); });
  const bool failed_start_seen = AwaitStatus([](const SERVICE_STATUS& status) {
    return status.dwCurrentState == SERVICE_STOPPED &&
           status.dwWin32ExitCode == WSAEADDRINUSE;
  });
  holder.reset();
  setup_thread.join();

  ASSERT_TRUE(failed_start_seen);
  EXPECT_TRUE(setup.ok) << setup.message;
  EXPECT_EQ(system_->launches, 1);
  EXPECT_TRUE(supervisor_.IsServiceRunning());
}

// The same installation unpacked outside Program Files: the script does not
// run, whether the service is missing or registered from that folder and
// stopped, and the registered service is not started either.
TEST_F(SetupServiceTest, RunsAndStartsNothingOutsideProgramFiles) {
  CopyServiceFolder(kUnprotectedRoot);
  const fs::path program =
      kUnprotectedRoot / "service" / "devozore_service.exe";
  for (const bool registered : {false, true}) {
    SCOPED_TRACE(registered ? "registered from there, stopped" : "missing");
    if (registered) Register(program, SERVICE_DEMAND_START);
    const auto system = std::make_shared<RelocatedSystem>(kUnprotectedRoot);
    const OpResult setup = VpnManager(system).Setup();
    EXPECT_EQ(setup.message,
              "Service folder is not protected; install Devozore with its "
              "installer");
    EXPECT_EQ(system->launches, 0);
    EXPECT_EQ(system->starts, 0);
    const ServiceStatusOutcome status =
        VpnSystemWin().ReadServiceStatus(L"DevozORE");
    EXPECT_EQ(status.read, registered);
    if (registered) {
      EXPECT_EQ(status.state, DWORD{SERVICE_STOPPED});
    }
  }
}

}  // namespace
}  // namespace devozore
