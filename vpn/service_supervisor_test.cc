#include "vpn/service_supervisor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vpn/testing/fake_vpn_system.h"
#include "vpn/vpn_manager.h"

namespace devozore {
namespace {

const std::filesystem::path kScript =
    TestPath("/opt/devozore/service/install_service.bat");

class ServiceSupervisorTest : public ::testing::Test {
 protected:
  ServiceSupervisorTest() { system_->existing_paths = {kScript}; }

  std::shared_ptr<FakeVpnSystem> system_ = std::make_shared<FakeVpnSystem>();
};

TEST_F(ServiceSupervisorTest, SetupChecksInstallsAndWaits) {
  const struct {
    const char* name;
    int64_t running_from_ms;  // of the test clock; -1: never
    bool executable_known;
    bool script_present;
    LaunchOutcome launch;
    std::string message;  // empty: success
    size_t launches;
    size_t queries;
  } cases[] = {
      {"already running", 0, true, true, {true, 0, 0}, "", 0, 1},
      {"stopped, script, runs at once", 1, true, true, {true, 0, 0}, "", 1, 3},
      {"runs after 10 s", 10000, true, true, {true, 0, 0}, "", 1, 22},
      {"declined",
       -1,
       true,
       true,
       {false, 1223, 0},
       "User cancelled the elevation prompt",
       1,
       1},
      {"launch failed",
       -1,
       true,
       true,
       {false, 5, 0},
       "Failed to run install_service.bat, error: 5",
       1,
       1},
      {"script exits 2",
       -1,
       true,
       true,
       {true, 0, 2},
       "install_service.bat exited with code: 2",
       1,
       1},
      {"script exits -1",
       -1,
       true,
       true,
       {true, 0, 0xFFFFFFFF},
       "install_service.bat exited with code: 4294967295",
       1,
       1},
      {"no script",
       -1,
       true,
       false,
       {true, 0, 0},
       "install_service.bat not found",
       0,
       1},
      {"no service folder",
       -1,
       false,
       true,
       {true, 0, 0},
       "Service directory not found",
       0,
       1},
      {"runs after 40 s",
       40000,
       true,
       true,
       {true, 0, 0},
       "DevozORE service did not start in time",
       1,
       1 + 61},
      {"never runs",
       -1,
       true,
       true,
       {true, 0, 0},
       "DevozORE service did not start in time",
       1,
       1 + 61},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    system_ = std::make_shared<FakeVpnSystem>();
    system_->service_running_from_ms = c.running_from_ms;
    if (!c.executable_known) system_->executable_path.clear();
    if (c.script_present) system_->existing_paths = {kScript};
    system_->launch_outcome = c.launch;
    const OpResult result = VpnManager(system_).Setup();
    EXPECT_EQ(result.ok, c.message.empty());
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(system_->launches().size(), c.launches);
    EXPECT_EQ(system_->service_queries().size(), c.queries);
    for (const std::wstring& name : system_->service_queries()) {
      EXPECT_EQ(name, L"DevozORE");
    }
  }
}

TEST_F(ServiceSupervisorTest, WaitPollsEveryHalfSecondAndAsksOnceMore) {
  const VpnManager manager(system_);
  // Never running: queries at 0, 500, ..., 29500 and one after the limit.
  EXPECT_FALSE(manager.supervisor().WaitForServiceRunning(30000));
  std::vector<int64_t> expected;
  for (int64_t t = 0; t <= 30000; t += 500) expected.push_back(t);
  EXPECT_EQ(system_->service_query_times_ms(), expected);
  EXPECT_EQ(expected.size(), 61u);
}

TEST_F(ServiceSupervisorTest, LastQueryAfterTheLimitCounts) {
  // Running exactly when the last sleep ends.
  system_->service_running_from_ms = 30000;
  EXPECT_TRUE(VpnManager(system_).supervisor().WaitForServiceRunning(30000));
  EXPECT_EQ(system_->service_query_times_ms().back(), 30000);
  EXPECT_EQ(system_->service_query_times_ms().size(), 61u);
}

TEST_F(ServiceSupervisorTest, ZeroLimitAsksExactlyOnce) {
  system_->service_running_from_ms = 0;
  EXPECT_TRUE(VpnManager(system_).supervisor().WaitForServiceRunning(0));
  EXPECT_EQ(system_->service_query_times_ms(), std::vector<int64_t>{0});
}

TEST_F(ServiceSupervisorTest, InstallRunsCmdFromTheSystemFolder) {
  system_->executable_path = TestPath("/opt/dev oz & co/devozore.exe");
  const std::filesystem::path script =
      TestPath("/opt/dev oz & co/service/install_service.bat");
  system_->existing_paths = {script};
  system_->system_folder = TestPath("/windows/system32");
  EXPECT_TRUE(VpnManager(system_).supervisor().InstallService().ok);
  ASSERT_EQ(system_->launches().size(), 1u);
  const ElevatedLaunch launch = system_->launches()[0];
  EXPECT_EQ(launch.program.native(),
            TestPath("/windows/system32/cmd.exe").native());
  EXPECT_EQ(launch.parameters, std::filesystem::path("/c \"\"").native() +
                                   script.native() +
                                   std::filesystem::path("\"\"").native());
  EXPECT_EQ(launch.working_folder.native(),
            TestPath("/opt/dev oz & co/service").native());
  EXPECT_TRUE(launch.hidden);
}

TEST_F(ServiceSupervisorTest, InstallNeverSearchesForCmd) {
  system_->system_folder.clear();
  const OpResult result = VpnManager(system_).supervisor().InstallService();
  EXPECT_EQ(result.message, "Failed to run install_service.bat, error: 3");
  EXPECT_TRUE(system_->launches().empty());
}

}  // namespace
}  // namespace devozore
