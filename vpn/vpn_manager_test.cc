#include "vpn/vpn_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vpn/testing/fake_vpn_system.h"

namespace devozore {
namespace {

using Paths = std::vector<std::filesystem::path>;

TEST(VpnManagerTest, ComputesPathsAndCreatesFolders) {
  const struct {
    const char* name;
    std::filesystem::path executable, local_app_data;
    std::filesystem::path service_dir, data_dir;
    std::string log_path;
    Paths created;
  } cases[] = {
      {"both known",
       TestPath("/A/app.exe"),
       TestPath("/Users/u/Local"),
       TestPath("/A/service"),
       TestPath("/Users/u/Local/Devozore"),
       TestPathText("/Users/u/Local/Devozore/log/app.log"),
       {TestPath("/Users/u/Local/Devozore"),
        TestPath("/Users/u/Local/Devozore/log")}},
      {"non-ASCII folder",
       TestPath("/A/app.exe"),
       TestPath("/Users/J\xC3\xBCrgen \xE2\x82\xAC"),
       TestPath("/A/service"),
       TestPath("/Users/J\xC3\xBCrgen \xE2\x82\xAC/Devozore"),
       TestPathText("/Users/J\xC3\xBCrgen \xE2\x82\xAC/Devozore/log/app.log"),
       {TestPath("/Users/J\xC3\xBCrgen \xE2\x82\xAC/Devozore"),
        TestPath("/Users/J\xC3\xBCrgen \xE2\x82\xAC/Devozore/log")}},
      {"no executable path",
       {},
       TestPath("/L"),
       {},
       TestPath("/L/Devozore"),
       TestPathText("/L/Devozore/log/app.log"),
       {TestPath("/L/Devozore"), TestPath("/L/Devozore/log")}},
      {"no known folder",
       TestPath("/A/app.exe"),
       {},
       TestPath("/A/service"),
       {},
       "",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto system = std::make_shared<FakeVpnSystem>();
    system->executable_path = c.executable;
    system->local_app_data = c.local_app_data;
    const VpnManager manager(system);
    EXPECT_EQ(manager.service_dir().native(), c.service_dir.native());
    EXPECT_EQ(manager.data_dir().native(), c.data_dir.native());
    EXPECT_EQ(manager.GetLogFilePath(), c.log_path);
    EXPECT_EQ(system->created_folders(), c.created);
  }
}

// A folder name without a UTF-8 form is never reported in a changed form.
TEST(VpnManagerTest, LogPathWithoutUtf8FormIsReportedEmpty) {
  auto system = std::make_shared<FakeVpnSystem>();
#ifdef _WIN32
  system->local_app_data = std::wstring(L"C:\\L\xD800");
#else
  system->local_app_data = "/L\xFF";
#endif
  const VpnManager manager(system);
  EXPECT_FALSE(manager.data_dir().empty());
  EXPECT_EQ(manager.GetLogFilePath(), "");
  EXPECT_EQ(system->created_folders().size(), 2u);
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

TEST(VpnManagerTest, CopiesShareTheStateAndOutliveTheOriginal) {
  auto system = std::make_shared<FakeVpnSystem>();
  auto original = std::make_unique<VpnManager>(system);
  const VpnManager copy = *original;
  EXPECT_EQ(&copy.data_dir(), &original->data_dir());
  original.reset();
  EXPECT_EQ(copy.data_dir(), TestPath("/home/u/AppData/Local/Devozore"));
  EXPECT_EQ(&copy.system(), system.get());
}

}  // namespace
}  // namespace devozore
