#include "vpn/vpn_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vpn/testing/fake_vpn_system.h"

namespace devozore {
namespace {

using Paths = std::vector<std::filesystem::path>;

// A "vpnStart" map that asks for the smart-route files of the service folder.
ui::EncodableMap SmartRouteArguments() {
  return {{"servers", ui::EncodableList{"s"}},
          {"token", "t"},
          {"settings", ui::EncodableMap{{"enableSmartRoute", true}}}};
}

// `name` in `folder`, both written with "/"; `name` alone when `folder` is
// empty.
std::string InFolder(const std::string& folder, const char* name) {
  return folder.empty() ? name : folder + "/" + name;
}

// The manager's folders are seen where they are used: the service folder in
// the smart-route files of the start request (which the fake finds only at
// the row's paths), the data folder as its "work_dir", the log path in
// GetLogFilePath, and the folders created.
TEST(VpnManagerTest, ComputesPathsAndCreatesFolders) {
  const struct {
    const char* name;
    std::filesystem::path executable, local_app_data;
    std::string service_dir, data_dir;  // written with "/"; empty: none
    std::string log_path;
    Paths created;
  } cases[] = {
      {"both known",
       TestPath("/A/app.exe"),
       TestPath("/Users/u/Local"),
       "/A/service",
       "/Users/u/Local/Devozore",
       TestPathText("/Users/u/Local/Devozore/log/app.log"),
       {TestPath("/Users/u/Local/Devozore"),
        TestPath("/Users/u/Local/Devozore/log")}},
      {"non-ASCII folder",
       TestPath("/A/app.exe"),
       TestPath("/Users/J\xC3\xBCrgen \xE2\x82\xAC"),
       "/A/service",
       "/Users/J\xC3\xBCrgen \xE2\x82\xAC/Devozore",
       TestPathText("/Users/J\xC3\xBCrgen \xE2\x82\xAC/Devozore/log/app.log"),
       {TestPath("/Users/J\xC3\xBCrgen \xE2\x82\xAC/Devozore"),
        TestPath("/Users/J\xC3\xBCrgen \xE2\x82\xAC/Devozore/log")}},
      {"no executable path",
       {},
       TestPath("/L"),
       "",
       "/L/Devozore",
       TestPathText("/L/Devozore/log/app.log"),
       {TestPath("/L/Devozore"), TestPath("/L/Devozore/log")}},
      {"no known folder", TestPath("/A/app.exe"), {}, "/A/service", "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto system = std::make_shared<FakeVpnSystem>();
    system->executable_path = c.executable;
    system->local_app_data = c.local_app_data;
    const std::string cidr = InFolder(c.service_dir, "cncidr.dat");
    const std::string domain = InFolder(c.service_dir, "cndomain.dat");
    system->existing_paths = {TestPath(cidr), TestPath(domain)};
    const VpnManager manager(system);
    EXPECT_EQ(system->created_folders(), c.created);
    EXPECT_EQ(manager.GetLogFilePath(), c.log_path);
    ASSERT_TRUE(manager.Start(SmartRouteArguments()).ok);
    ASSERT_EQ(system->posts().size(), 1u);
    const std::string work_dir =
        c.data_dir.empty()
            ? ""
            : R"("work_dir":")" + TestPathJson(c.data_dir) + R"(",)";
    EXPECT_EQ(system->posts()[0].body,
              R"({"servers":"s","token":"t","smart_cncidr_file":")" +
                  TestPathJson(cidr) + R"(","smart_domain_file":")" +
                  TestPathJson(domain) + R"(",)" + work_dir +
                  R"("dns_cache":true})");
  }
}

// A folder name without a UTF-8 form is never reported in a changed form:
// the data folder is made, but neither its log path nor "work_dir" is sent.
TEST(VpnManagerTest, LogPathWithoutUtf8FormIsReportedEmpty) {
  auto system = std::make_shared<FakeVpnSystem>();
#ifdef _WIN32
  system->local_app_data = std::wstring(L"C:\\L\xD800");
#else
  system->local_app_data = "/L\xFF";
#endif
  const VpnManager manager(system);
  EXPECT_EQ(manager.GetLogFilePath(), "");
  ASSERT_EQ(system->created_folders().size(), 2u);
  EXPECT_EQ(system->created_folders()[0], system->local_app_data / "Devozore");
}

TEST(VpnManagerTest, PostRequestNamesTheFailedStep) {
  const struct {
    HttpOutcome outcome;
    const char* message;  // empty: success
  } cases[] = {
      {{HttpStep::kNone, 200}, ""},
      {{HttpStep::kOpenSession, 0}, "WinHttpOpen failed"},
      {{HttpStep::kConnect, 0}, "Failed to reach local service"},
      {{HttpStep::kOpenRequest, 0}, "Failed to create HTTP request"},
      {{HttpStep::kSend, 0}, "Failed to send HTTP request"},
      {{HttpStep::kReceive, 0}, "Failed to read HTTP response"},
      {{HttpStep::kQueryStatus, 200}, "Failed to query HTTP status"},
      {{HttpStep::kNone, 204}, "Service responded with code: 204"},
      {{HttpStep::kNone, 201}, "Service responded with code: 201"},
      {{HttpStep::kNone, 500}, "Service responded with code: 500"},
      {{HttpStep::kNone, 0}, "Service responded with code: 0"},
      {{HttpStep::kNone, 4294967295u},
       "Service responded with code: 4294967295"},
  };
  for (const auto& c : cases) {
    auto system = std::make_shared<FakeVpnSystem>();
    system->http_outcome = c.outcome;
    const OpResult result = VpnManager(system).PostRequest(L"/x", "{}");
    EXPECT_EQ(result.ok, std::string(c.message).empty());
    EXPECT_EQ(result.message, c.message);
  }
}

std::vector<int64_t> LimitsMs(const HttpLimits& limits) {
  return {limits.connect.count(), limits.send.count(), limits.receive.count(),
          limits.reply.count()};
}

// Stop on a worker and the stop on the window thread send the same request;
// only how long each step may wait differs: WinHTTP's defaults on a worker,
// at most 2 s in all on the window thread.
TEST(VpnManagerTest, StopsPostAnEmptyJsonRequestToTheService) {
  const struct {
    const char* name;
    OpResult (VpnManager::*stop)() const;
    std::vector<int64_t> limits_ms;  // connect, send, receive, reply
  } cases[] = {
      {"Stop", &VpnManager::Stop, {60000, 30000, 30000, 90000}},
      {"StopOnWindowThread",
       &VpnManager::StopOnWindowThread,
       {500, 500, 1000, 1000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto system = std::make_shared<FakeVpnSystem>();
    EXPECT_TRUE((VpnManager(system).*c.stop)().ok);
    ASSERT_EQ(system->posts().size(), 1u);
    const FakeVpnSystem::Post post = system->posts()[0];
    EXPECT_EQ(post.user_agent, L"VidevoraDoviror/1.0");
    EXPECT_EQ(post.host, L"127.0.0.1");
    EXPECT_EQ(post.port, 5431);
    EXPECT_EQ(post.path, L"/stop");
    EXPECT_EQ(post.headers, L"Content-Type: application/json\r\n");
    EXPECT_EQ(post.body, "");
    EXPECT_EQ(LimitsMs(post.limits), c.limits_ms);
  }
  const HttpLimits& quick = VpnManager::kWindowThreadStopLimits;
  EXPECT_LE(quick.connect + quick.send + std::max(quick.receive, quick.reply),
            std::chrono::seconds(2));
}

TEST(VpnManagerTest, StartKeepsTheDefaultLimits) {
  auto system = std::make_shared<FakeVpnSystem>();
  const ui::EncodableMap arguments{
      {ui::EncodableValue("servers"),
       ui::EncodableValue(ui::EncodableList{ui::EncodableValue("a")})},
      {ui::EncodableValue("token"), ui::EncodableValue("t")}};
  EXPECT_TRUE(VpnManager(system).Start(arguments).ok);
  ASSERT_EQ(system->posts().size(), 1u);
  EXPECT_EQ(system->posts()[0].path, L"/start");
  EXPECT_EQ(LimitsMs(system->posts()[0].limits),
            (std::vector<int64_t>{60000, 30000, 30000, 90000}));
}

// Setup is the supervisor's, for the service "DevozORE" and the service
// folder beside the executable: a service that is not installed is set up
// by the install script there.
TEST(VpnManagerTest, SetupSupervisesThisInstallationsService) {
  auto system = std::make_shared<FakeVpnSystem>();
  system->existing_paths = {
      TestPath("/opt/devozore/service/install_service.bat")};
  system->status_after_launch = {{0, {true, 0, 4}}};
  EXPECT_TRUE(VpnManager(system).Setup().ok);
  ASSERT_EQ(system->launches().size(), 1u);
  EXPECT_EQ(system->launches()[0].working_folder.native(),
            TestPath("/opt/devozore/service").native());
  EXPECT_EQ(system->service_queries(),
            (std::vector<std::wstring>{L"DevozORE", L"DevozORE"}));
}

TEST(VpnManagerTest, StartSendsNothingWhenTheBuilderFails) {
  auto system = std::make_shared<FakeVpnSystem>();
  system->local_app_data.clear();
  const VpnManager manager(system);
  const OpResult result = manager.Start({{"token", "t"}});
  EXPECT_EQ(result.message, "Missing servers argument");
  EXPECT_TRUE(system->posts().empty());
  EXPECT_TRUE(manager
                  .Start({{"servers", ui::EncodableList{"s"}},
                          {"token", "t"},
                          {"settings", ui::EncodableMap{}}})
                  .ok);
  ASSERT_EQ(system->posts().size(), 1u);
  EXPECT_EQ(system->posts()[0].path, L"/start");
  EXPECT_EQ(system->posts()[0].body,
            R"({"servers":"s","token":"t","dns_cache":true})");
}

// A listener on port 5431 at the IPv6 address `address` owned by `owner`.
TcpListener Ipv6Listener(std::array<uint8_t, 16> address, uint32_t owner) {
  TcpListener listener;
  listener.ipv6 = true;
  listener.address6 = address;
  listener.port = 5431;
  listener.owner_process_id = owner;
  return listener;
}

// The token goes only to the service: before the start request, the
// listeners on the service's port are read, and the service's process asked
// for only when one of them has an owner that could be another program.
TEST(VpnManagerTest, StartSendsTheTokenOnlyToTheServicesListener) {
  constexpr uint32_t kLoopback = 0x7F000001;
  constexpr uint32_t kAny = 0;
  constexpr uint32_t kLan = 0xC0A80105;  // 192.168.1.5
  constexpr uint32_t kServicePid = 1234;
  constexpr ServiceStatusOutcome kServiceRunning{true, 0, 4, kServicePid};
  constexpr ServiceStatusOutcome kNotInstalled{false, 1060, 0, 0};
  constexpr char kHeld[] = "Port 5431 is held by another program";
  const struct {
    const char* name;
    TcpListenersOutcome table;
    ServiceStatusOutcome service;
    const char* message;  // empty: posted, with the default success
    const char* calls;    // the Service Control Manager calls made
  } cases[] = {
      {"no listener", {true, 0, {}}, kServiceRunning, "", ""},
      {"the service's process",
       {true, 0, {{kLoopback, 5431, kServicePid}}},
       kServiceRunning,
       "",
       "status"},
      {"another process",
       {true, 0, {{kLoopback, 5431, 999}}},
       kServiceRunning,
       kHeld,
       "status"},
      {"another process on every address",
       {true, 0, {{kLoopback, 5431, kServicePid}, {kAny, 5431, 999}}},
       kServiceRunning,
       kHeld,
       "status"},
      {"the kernel's HTTP server", {true, 0, {{kAny, 5431, 4}}}, {}, "", ""},
      {"owner unknown", {true, 0, {{kLoopback, 5431, 0}}}, {}, "", ""},
      {"service not installed, a listener present",
       {true, 0, {{kLoopback, 5431, 999}}},
       kNotInstalled,
       kHeld,
       "status"},
      {"another process on another address",
       {true, 0, {{kLan, 5431, 999}}},
       kServiceRunning,
       "",
       ""},
      {"another process on another port",
       {true, 0, {{kLoopback, 5432, 999}}},
       kServiceRunning,
       "",
       ""},
      {"another process on every IPv6 address, perhaps dual-stack",
       {true, 0, {Ipv6Listener({}, 999)}},
       kServiceRunning,
       kHeld,
       "status"},
      {"another process on the IPv4-mapped loopback",
       {true,
        0,
        {Ipv6Listener({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1},
                      999)}},
       kServiceRunning,
       kHeld,
       "status"},
      {"another process on the IPv6 loopback only",
       {true,
        0,
        {Ipv6Listener({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 999)}},
       kServiceRunning,
       "",
       ""},
      {"the service's process on every IPv6 address",
       {true, 0, {Ipv6Listener({}, kServicePid)}},
       kServiceRunning,
       "",
       "status"},
      {"table unreadable", {false, 5, {}}, kServiceRunning, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto system = std::make_shared<FakeVpnSystem>();
    system->tcp_listeners = c.table;
    system->service_status = {{0, c.service}};
    const OpResult result = VpnManager(system).Start(SmartRouteArguments());
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(system->posts().size(), c.message[0] == '\0' ? 1u : 0u);
    std::string calls;
    for (const std::string& call : system->service_calls()) calls += call;
    EXPECT_EQ(calls, c.calls);
  }
}

// A copy shares the original's state (it adds no owner of the seam) and
// keeps it after the original is gone.
TEST(VpnManagerTest, CopiesShareTheStateAndOutliveTheOriginal) {
  auto system = std::make_shared<FakeVpnSystem>();
  auto original = std::make_unique<VpnManager>(system);
  const long owners = system.use_count();
  const VpnManager copy = *original;
  EXPECT_EQ(system.use_count(), owners);
  original.reset();
  EXPECT_EQ(system.use_count(), owners);
  EXPECT_TRUE(copy.Start(SmartRouteArguments()).ok);
  ASSERT_EQ(system->posts().size(), 1u);
  EXPECT_NE(system->posts()[0].body.find(
                R"("work_dir":")" +
                TestPathJson("/home/u/AppData/Local/Devozore") + "\""),
            std::string::npos);
  EXPECT_EQ(&copy.system(), system.get());
}

}  // namespace
}  // namespace devozore
