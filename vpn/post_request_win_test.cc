// PostRequest, Stop and Start through the real WinHTTP edge against the
// service stand-in running as a console program on 127.0.0.1:5431. The
// stand-in's request log shows what went over the wire, byte for byte.
// winsock2.h (through the socket header) must come before windows.h.
#include "vpn/testing/vpn_system_win_test_socket.h"
// The headers below include windows.h.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/win/scoped_handles.h"
#include "ui/encodable_value.h"
#include "ui/testing/hex.h"
#include "vpn/start_request.h"
#include "vpn/testing/vpn_system_win_test_support.h"
#include "vpn/vpn_manager.h"
#include "vpn/vpn_system_win.h"

namespace devozore {
namespace {

namespace fs = std::filesystem;
using ui::EncodableList;
using ui::EncodableMap;
using ui::EncodableValue;
using ui::testing::FromHex;
using win_test::FreshTempFolder;
using win_test::ReadFile;
using win_test::ShippedServiceFolder;
using win_test::WriteFile;

// The string value of `field` in one line of the stand-in's request log.
// The fields read here never hold an escaped quote.
std::string Field(const std::string& line, const std::string& field) {
  const std::string key = "\"" + field + "\":\"";
  const size_t begin = line.find(key);
  if (begin == std::string::npos) return "<no " + field + ">";
  const size_t start = begin + key.size();
  return line.substr(start, line.find('"', start) - start);
}

// A request as the stand-in received it.
struct Received {
  std::string request_line;
  std::vector<std::string> header_lines;
  std::string body;
  std::string answer;
};

Received Parse(const std::string& log_line) {
  Received received;
  received.answer = Field(log_line, "answer");
  const std::string raw = FromHex(Field(log_line, "raw_hex"));
  const size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return received;
  received.body = raw.substr(head_end + 4);
  std::istringstream head(raw.substr(0, head_end + 2));
  std::string line;
  std::getline(head, line);
  received.request_line = line.substr(0, line.size() - 1);  // drop '\r'
  while (std::getline(head, line)) {
    received.header_lines.push_back(line.substr(0, line.size() - 1));
  }
  return received;
}

int Count(const std::vector<std::string>& lines, const std::string& line) {
  int count = 0;
  for (const std::string& candidate : lines) count += candidate == line;
  return count;
}

// devozore_service.exe --console on the product's port, for the whole suite.
class StandIn {
 public:
  explicit StandIn(const fs::path& folder)
      : log_(folder / "requests.jsonl"), control_(folder / "control.txt") {
    const fs::path exe = ShippedServiceFolder() / "devozore_service.exe";
    const fs::path ready = folder / "ready";
    std::wstring command = L"\"" + exe.wstring() + L"\" --console --log=\"" +
                           log_.wstring() + L"\" --control=\"" +
                           control_.wstring() + L"\" --ready-file=\"" +
                           ready.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &info)) {
      error_ = "cannot start " + exe.string();
      return;
    }
    process_.reset(info.hProcess);
    const KernelHandle thread(info.hThread);
    for (int i = 0; i < 200 && !fs::exists(ready); ++i) {
      if (WaitForSingleObject(process_.get(), 100) == WAIT_OBJECT_0) {
        error_ = "the stand-in ended at once: is 127.0.0.1:5431 taken?";
        return;
      }
    }
    if (!fs::exists(ready)) error_ = "the stand-in did not start listening";
  }
  ~StandIn() {
    if (process_) {
      TerminateProcess(process_.get(), 0);
      WaitForSingleObject(process_.get(), 10000);
    }
  }

  const std::string& error() const { return error_; }
  void Control(const std::string& text) const { WriteFile(control_, text); }
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(log_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  const fs::path log_;
  const fs::path control_;
  KernelHandle process_;
  std::string error_;
};

class PostRequestTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    stand_in_ = new StandIn(FreshTempFolder(L"devozore-post-request"));
  }
  static void TearDownTestSuite() {
    delete stand_in_;
    stand_in_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(stand_in_->error(), "");
    stand_in_->Control("");
    seen_ = stand_in_->LogLines().size();
  }
  // The requests logged since the last call.
  std::vector<Received> NewRequests() {
    const std::vector<std::string> lines = stand_in_->LogLines();
    std::vector<Received> received;
    for (size_t i = seen_; i < lines.size(); ++i) {
      received.push_back(Parse(lines[i]));
    }
    seen_ = lines.size();
    return received;
  }

  static StandIn* stand_in_;
  const VpnManager manager_{std::make_shared<VpnSystemWin>()};
  size_t seen_ = 0;
};
StandIn* PostRequestTest::stand_in_ = nullptr;

TEST_F(PostRequestTest, OnlyStatus200Succeeds) {
  const struct {
    const char* control;
    bool ok;
    const char* message;
    const char* answer;
  } kCases[] = {
      {"", true, "", "200"},
      {"delay-ms=1200", true, "", "200"},
      {"status=204", false, "Service responded with code: 204", "204"},
      {"status=201", false, "Service responded with code: 201", "201"},
      {"status=500", false, "Service responded with code: 500", "500"},
      {"status=404", false, "Service responded with code: 404", "404"},
      {"mode=close", false, "Failed to read HTTP response", "close"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.control);
    stand_in_->Control(c.control);
    const OpResult result = manager_.Stop();
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.message, c.message);
    const std::vector<Received> received = NewRequests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].answer, c.answer);
  }
}

TEST_F(PostRequestTest, StopSendsTheHeadersAndNoBody) {
  ASSERT_TRUE(manager_.Stop().ok);
  const std::vector<Received> received = NewRequests();
  ASSERT_EQ(received.size(), 1u);
  const Received& stop = received[0];
  EXPECT_EQ(stop.request_line, "POST /stop HTTP/1.1");
  for (const char* line :
       {"User-Agent: VidevoraDoviror/1.0", "Content-Type: application/json",
        "Content-Length: 0", "Host: 127.0.0.1:5431"}) {
    EXPECT_EQ(Count(stop.header_lines, line), 1) << line;
  }
  EXPECT_EQ(stop.body, "");
}

TEST_F(PostRequestTest, StartSendsTheBuiltBodyByteForByte) {
  EncodableMap settings;
  settings[EncodableValue("dns")] = EncodableValue("1.1.1.1");
  EncodableMap arguments;
  arguments[EncodableValue("servers")] = EncodableValue(
      EncodableList{EncodableValue("a.example"), EncodableValue("b")});
  // A quote, a tab and non-ASCII letters ("tök€n" in UTF-8).
  arguments[EncodableValue("token")] =
      EncodableValue("t\"\t\x74\xc3\xb6\x6b\xe2\x82\xac\x6e");
  arguments[EncodableValue("settings")] = EncodableValue(settings);
  // The body built for the folders the manager uses: the service folder
  // beside the executable, the data folder in the local application data.
  const auto system = std::make_shared<VpnSystemWin>();
  const StartRequest request(system,
                             system->ExecutablePath().parent_path() / "service",
                             system->LocalAppDataFolder() / "Devozore");
  std::string body;
  ASSERT_TRUE(request.Build(arguments, &body).ok);

  const OpResult result = manager_.Start(arguments);
  EXPECT_TRUE(result.ok) << result.message;
  const std::vector<Received> received = NewRequests();
  ASSERT_EQ(received.size(), 1u);
  const Received& start = received[0];
  EXPECT_EQ(start.request_line, "POST /start HTTP/1.1");
  EXPECT_EQ(start.body, body);
  for (const std::string& line :
       {std::string("User-Agent: VidevoraDoviror/1.0"),
        std::string("Content-Type: application/json"),
        "Content-Length: " + std::to_string(body.size())}) {
    EXPECT_EQ(Count(start.header_lines, line), 1) << line;
  }
}

// Sends every POST to `port` instead of the one asked for.
class RedirectedSystem : public VpnSystemWin {
 public:
  explicit RedirectedSystem(uint16_t port) : port_(port) {}
  HttpOutcome PostHttp(const HttpPost& request) const override {
    HttpPost redirected = request;
    redirected.port = port_;
    return VpnSystemWin::PostHttp(redirected);
  }

 private:
  const uint16_t port_;
};

uint16_t UnusedPort() {
  return win_test::LoopbackProbe(/*listen=*/false).port();
}

// Whatever answers on the port is taken at its word and no further: a
// redirect is not followed (WinHTTP would re-send the body, token and all,
// to where it points), and a request for credentials gets none. The answer
// is a failure with its status, and the place a redirect names sees no
// connection.
TEST(PostRequestAnswerTest, FollowsNoRedirectAndOffersNoCredentials) {
  win_test::LoopbackProbe elsewhere(/*listen=*/true);
  ASSERT_NE(elsewhere.port(), 0);
  const std::string location =
      "Location: http://127.0.0.1:" + std::to_string(elsewhere.port()) +
      "/start\r\n";
  const struct {
    const char* name;
    std::string answer_head;
    const char* message;
  } cases[] = {
      {"307", "HTTP/1.1 307 Temporary Redirect\r\n" + location,
       "Service responded with code: 307"},
      {"308", "HTTP/1.1 308 Permanent Redirect\r\n" + location,
       "Service responded with code: 308"},
      {"302", "HTTP/1.1 302 Found\r\n" + location,
       "Service responded with code: 302"},
      {"401",
       "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Negotiate\r\n"
       "WWW-Authenticate: NTLM\r\nWWW-Authenticate: Basic realm=\"x\"\r\n",
       "Service responded with code: 401"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    win_test::OneAnswerServer server(
        c.answer_head + "Content-Length: 0\r\nConnection: close\r\n\r\n");
    ASSERT_NE(server.port(), 0);
    const VpnManager manager(std::make_shared<RedirectedSystem>(server.port()));
    // Short limits: a client that followed the redirect to the silent
    // listener would give up within seconds rather than hang.
    const HttpLimits quick{
        std::chrono::milliseconds(3000), std::chrono::milliseconds(3000),
        std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)};
    const OpResult result =
        manager.PostRequest(L"/start", R"({"token":"secret"})", quick);
    EXPECT_EQ(result.message, c.message);
    EXPECT_TRUE(server.answered());
    EXPECT_FALSE(elsewhere.HasPendingConnection());
  }
}

TEST(PostRequestNothingListeningTest, FailsAtSending) {
  const uint16_t port = UnusedPort();
  ASSERT_NE(port, 0);
  const VpnManager manager(std::make_shared<RedirectedSystem>(port));
  const OpResult result = manager.Stop();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Failed to send HTTP request");
}

}  // namespace
}  // namespace devozore
