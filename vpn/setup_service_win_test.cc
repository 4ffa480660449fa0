// Setup against the real Service Control Manager: the shipped install script
// runs elevated through cmd.exe from a folder whose path holds blanks and an
// ampersand, registers the service stand-in as "DevozORE" and starts it.
// Every test leaves the service removed, so the suite can run again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "vpn/vpn_manager.h"
#include "vpn/vpn_system_win.h"
#include "vpn/vpn_system_win_handles.h"
#include "vpn/testing/vpn_system_win_test_support.h"

namespace devozore {
namespace {

namespace fs = std::filesystem;
using win_test::ReadFile;
using win_test::ShippedServiceFolder;
using win_test::WriteFile;

const fs::path kInstallRoot = L"C:\\dev oz & co";

// Stops and deletes "DevozORE" if it is registered; waits up to 10 s for it
// to stop first, so that its program is free to be replaced.
void RemoveService() {
  const ServiceHandle manager(
      OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return;
  const ServiceHandle service(
      OpenServiceW(manager.get(), L"DevozORE",
                   SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!service) return;
  SERVICE_STATUS status{};
  ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
  for (int i = 0; i < 100; ++i) {
    if (!QueryServiceStatus(service.get(), &status) ||
        status.dwCurrentState == SERVICE_STOPPED) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  DeleteService(service.get());
}

// The real Windows edge, with the executable moved to kInstallRoot, and a
// count of the Service Control Manager queries and elevated launches.
class RelocatedSystem : public VpnSystemWin {
 public:
  std::filesystem::path ExecutablePath() const override {
    return kInstallRoot / "devozore.exe";
  }
  bool IsServiceRunning(const std::wstring& name) const override {
    ++queries;
    return VpnSystemWin::IsServiceRunning(name);
  }
  LaunchOutcome RunElevatedAndWait(
      const ElevatedLaunch& launch) const override {
    ++launches;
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
  mutable std::atomic<int> launches{0};

 private:
  mutable Clock::time_point instant_now_{};
};

class SetupServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    RemoveService();
    std::error_code ignored;
    fs::remove_all(kInstallRoot, ignored);
    fs::create_directories(service_dir_);
    for (const char* name : {"devozore_service.exe", "install_service.bat",
                             "cncidr.dat", "cndomain.dat"}) {
      fs::copy_file(ShippedServiceFolder() / name, service_dir_ / name);
    }
  }
  void TearDown() override {
    RemoveService();
    std::error_code ignored;
    fs::remove_all(kInstallRoot, ignored);
  }

  const fs::path service_dir_ = kInstallRoot / "service";
  const std::shared_ptr<RelocatedSystem> system_ =
      std::make_shared<RelocatedSystem>();
  const VpnManager manager_{system_};
};

TEST_F(SetupServiceTest, InstallsAndStartsTheServiceThroughTheScript) {
  ASSERT_EQ(manager_.service_dir(), service_dir_);
  // The service stays START_PENDING for 2 s: the script waits it out.
  WriteFile(service_dir_ / "control.txt", "start-delay-ms=2000\r\n");
  ASSERT_FALSE(manager_.supervisor().IsServiceRunning());

  const OpResult setup = manager_.Setup();
  EXPECT_TRUE(setup.ok) << setup.message;
  EXPECT_EQ(system_->launches, 1);
  EXPECT_TRUE(manager_.supervisor().IsServiceRunning());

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

}  // namespace
}  // namespace devozore
