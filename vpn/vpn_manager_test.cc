#include "vpn/vpn_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vpn/fake_vpn_system.h"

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
       "/A/app.exe",
       "/Users/u/AppData/Local",
       "/A/service",
       "/Users/u/AppData/Local/Devozore",
       "/Users/u/AppData/Local/Devozore/log/app.log",
       {"/Users/u/AppData/Local/Devozore",
        "/Users/u/AppData/Local/Devozore/log"}},
      {"non-ASCII folder",
       "/A/app.exe",
       "/Users/J\xC3\xBCrgen/Local",
       "/A/service",
       "/Users/J\xC3\xBCrgen/Local/Devozore",
       "/Users/J\xC3\xBCrgen/Local/Devozore/log/app.log",
       {"/Users/J\xC3\xBCrgen/Local/Devozore",
        "/Users/J\xC3\xBCrgen/Local/Devozore/log"}},
      {"no executable path",
       "",
       "/L",
       "",
       "/L/Devozore",
       "/L/Devozore/log/app.log",
       {"/L/Devozore", "/L/Devozore/log"}},
      {"no known folder", "/A/app.exe", "", "/A/service", "", "", {}},
      {"path not UTF-8",
       "/A/app.exe",
       "/L\xFF",
       "/A/service",
       "/L\xFF/Devozore",
       "",
       {"/L\xFF/Devozore", "/L\xFF/Devozore/log"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto system = std::make_shared<FakeVpnSystem>();
    system->executable_path = c.executable;
    system->local_app_data = c.local_app_data;
    const VpnManager manager(system);
    EXPECT_EQ(manager.service_dir(), c.service_dir);
    EXPECT_EQ(manager.data_dir(), c.data_dir);
    EXPECT_EQ(manager.GetLogFilePath(), c.log_path);
    EXPECT_EQ(system->created_folders(), c.created);
  }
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

TEST(VpnManagerTest, StopPostsAnEmptyJsonRequestToTheService) {
  auto system = std::make_shared<FakeVpnSystem>();
  EXPECT_TRUE(VpnManager(system).Stop().ok);
  ASSERT_EQ(system->posts().size(), 1u);
  const FakeVpnSystem::Post post = system->posts()[0];
  EXPECT_EQ(post.user_agent, L"VidevoraDoviror/1.0");
  EXPECT_EQ(post.host, L"127.0.0.1");
  EXPECT_EQ(post.port, 5431);
  EXPECT_EQ(post.path, L"/stop");
  EXPECT_EQ(post.headers, L"Content-Type: application/json\r\n");
  EXPECT_EQ(post.body, "");
}

TEST(VpnManagerTest, CopiesShareTheStateAndOutliveTheOriginal) {
  auto system = std::make_shared<FakeVpnSystem>();
  auto original = std::make_unique<VpnManager>(system);
  const VpnManager copy = *original;
  EXPECT_EQ(&copy.data_dir(), &original->data_dir());
  original.reset();
  EXPECT_EQ(copy.data_dir(), "/home/u/AppData/Local/Devozore");
  EXPECT_EQ(&copy.system(), system.get());
}

}  // namespace
}  // namespace devozore
