/*
 * Tests the two channel handlers through a TestWindow and a FakeVpnSystem. Each call is sent with
 * a RecordingResult, and the returned Reply is waited on because the worker methods answer from
 * another thread. The tests cover dispatch by exact name, the order of window effects against
 * answers, vpnStart's argument checks, how each worker maps the manager's outcome, a worker thread
 * that cannot start, overlapping calls, workers that outlive the window, every kind of argument,
 * and the wiping of arguments.
 */
#include "vpn/control_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ui/testing/recording_result.h"
#include "vpn/testing/fake_vpn_system.h"
#include "vpn/testing/json_oracle.h"

namespace devozore {
namespace {

using ui::EncodableList;
using ui::EncodableMap;
using ui::EncodableValue;
using ui::testing::RecordingResult;
using ui::testing::Reply;
using Kind = Reply::Kind;

// Records the window effects the handlers ask for, each with whether the
// call it belongs to had been answered by then.
class TestWindow : public ControlWindow {
 public:
  // The manager is built on the shared fake, so a test can change the fake after the window
  // exists, and workers that copy the manager see the same fake.
  explicit TestWindow(std::shared_ptr<const VpnSystem> system)
      : manager_(std::move(system)) {}
  void ShowAndFocus() override { Record("ShowAndFocus"); }
  void EndApplication() override { Record("EndApplication"); }
  const VpnManager& vpn_manager() const override { return manager_; }

  std::vector<std::string> effects;
  // The reply of the call under way; set by Send.
  std::shared_ptr<Reply> pending;

 private:
  void Record(const char* effect) {
    // completions() above zero means this call was already answered, so the effect is labelled as
    // coming after the answer.
    const bool answered = pending && pending->completions() > 0;
    effects.push_back(std::string(effect) +
                      (answered ? " after the answer" : " before the answer"));
  }

  VpnManager manager_;
};

using Handler = void (*)(ControlWindow*, const ChannelCall&,
                         std::unique_ptr<ChannelResult>);
constexpr Handler kVpn = HandleVpnChannelCall;
constexpr Handler kWindow = HandleWindowChannelCall;

// Sends one call; `arguments` null means a call without an arguments object.
std::shared_ptr<Reply> Send(Handler handler, TestWindow* window,
                            const std::string& method,
                            std::unique_ptr<EncodableValue> arguments) {
  std::shared_ptr<Reply> reply;
  // Make fills `reply` with the shared record and returns the result that the handler takes over;
  // the reply outlives the result, so a test can wait on an answer that a worker gives later.
  auto result = RecordingResult::Make(&reply);
  // This is set before the handler runs, so ShowAndFocus and EndApplication are timed against this
  // call's answer.
  window->pending = reply;
  handler(window, ChannelCall(method, std::move(arguments)), std::move(result));
  return reply;
}

std::shared_ptr<Reply> Send(Handler handler, TestWindow* window,
                            const std::string& method,
                            const EncodableValue& arguments = {}) {
  // A default EncodableValue is null, so this overload always sends an arguments object, even one
  // holding null; only the overload above can send none.
  return Send(handler, window, method,
              std::make_unique<EncodableValue>(arguments));
}

EncodableMap StartArguments() {
  // The smallest map these tests treat as a valid vpnStart: servers and token, nothing else.
  return EncodableMap{{"servers", EncodableList{"s1"}}, {"token", "t"}};
}

// The fake's data folder is /home/u/AppData/Local/Devozore; its service runs.
class ControlChannelTest : public ::testing::Test {
 protected:
  ControlChannelTest() { system_->SetRunningFrom(0); }

  TestWindow& window() {
    // The window is created lazily, so a test can adjust system_ first; window_.reset() followed
    // by window() gives a fresh one with no recorded effects.
    if (!window_) window_ = std::make_unique<TestWindow>(system_);
    return *window_;
  }

  std::shared_ptr<FakeVpnSystem> system_ = std::make_shared<FakeVpnSystem>();
  std::unique_ptr<TestWindow> window_;
};

// value is compared only for kSuccess, but code and message are compared for every kind, so they
// must stay empty outside errors.
struct Expected {
  Expected(Kind kind, std::optional<EncodableValue> value = std::nullopt,
           std::string code = {}, std::string message = {})
      : kind(kind),
        value(std::move(value)),
        code(std::move(code)),
        message(std::move(message)) {}

  Kind kind;
  std::optional<EncodableValue> value;  // for kSuccess
  std::string code, message;            // for kError
};

Expected Error(std::string code, std::string message) {
  return {Kind::kError, std::nullopt, std::move(code), std::move(message)};
}

void ExpectReply(const Reply& reply, const Expected& expected) {
  // Wait returning true means an answer arrived. WaitReleased then checks that the result object
  // was freed afterwards, and a completions() of 1 proves that no second answer was given.
  ASSERT_TRUE(reply.Wait());
  EXPECT_EQ(reply.kind(), expected.kind);
  if (expected.kind == Kind::kSuccess) {
    EXPECT_EQ(reply.value(), expected.value);
  }
  EXPECT_EQ(reply.code(), expected.code);
  EXPECT_EQ(reply.message(), expected.message);
  EXPECT_TRUE(reply.WaitReleased());
  EXPECT_EQ(reply.completions(), 1);
}

TEST_F(ControlChannelTest, DispatchesByExactName) {
  // The path comes from the same manager the handler uses; it is non-empty because the fake has a
  // data folder.
  const std::string log_path = window().vpn_manager().GetLogFilePath();
  ASSERT_FALSE(log_path.empty());
  const Expected not_implemented{Kind::kNotImplemented, {}, {}, {}};
  const Expected no_value{Kind::kSuccess, std::nullopt, {}, {}};
  // An empty map passes the handler's map check and reaches the worker, where the manager refuses
  // it for lack of servers.
  const Expected no_servers =
      Error("VPN_START_FAILED", "Missing servers argument");
  // Names must match exactly: a different case, a leading or trailing space and the empty name all
  // fall through to NotImplemented, and each channel rejects the other's methods.
  const struct {
    Handler handler;
    std::string method;
    EncodableValue arguments;
    Expected expected;
  } cases[] = {
      {kVpn, "showMainWindow", {}, {Kind::kSuccess, "ok"}},
      {kVpn, "vpnSetup", {}, {Kind::kSuccess, "ok"}},
      {kVpn, "vpnStart", StartArguments(), {Kind::kSuccess, "VPN Started"}},
      {kVpn, "vpnStop", {}, {Kind::kSuccess, "VPN Stopped"}},
      {kVpn, "getLogFilePath", {}, {Kind::kSuccess, EncodableValue(log_path)}},
      {kVpn, "vpnStart", EncodableMap{}, no_servers},
      {kVpn, "ShowMainWindow", {}, not_implemented},
      {kVpn, "showMainWindow ", {}, not_implemented},
      {kVpn, " vpnStop", {}, not_implemented},
      {kVpn, "vpnstart", StartArguments(), not_implemented},
      {kVpn, "", {}, not_implemented},
      {kVpn, "exitApp", {}, not_implemented},
      {kWindow, "showMainWindow", {}, no_value},
      {kWindow, "exitApp", {}, no_value},
      {kWindow, "vpnStart", StartArguments(), not_implemented},
      {kWindow, "vpnStop", {}, not_implemented},
      {kWindow, "getLogFilePath", {}, not_implemented},
      {kWindow, "exitapp", {}, not_implemented},
      {kWindow, "", {}, not_implemented},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("method \"" + c.method + "\"");
    ExpectReply(*Send(c.handler, &window(), c.method, c.arguments), c.expected);
  }
}

TEST_F(ControlChannelTest, NameWithEmbeddedNulIsNotImplemented) {
  // Nine characters, "vpnStop" followed by a NUL and "x". std::string compares all nine, so the
  // name matches no method and no worker reaches the service.
  const std::string method("vpnStop\0x", 9);
  ExpectReply(*Send(kVpn, &window(), method), {Kind::kNotImplemented});
  EXPECT_TRUE(system_->posts().empty());
}

TEST_F(ControlChannelTest, ShowMainWindowShowsAndFocusesBeforeAnswering) {
  for (Handler handler : {kVpn, kWindow}) {
    window_.reset();
    // For showMainWindow the answer arrives inside the handler, so Wait returns at once; a fresh
    // window each time keeps the two handlers' effects apart.
    Send(handler, &window(), "showMainWindow")->Wait();
    EXPECT_EQ(window().effects,
              std::vector<std::string>{"ShowAndFocus before the answer"});
  }
}

TEST_F(ControlChannelTest, LogPathIsEmptyWithoutADataFolder) {
  // Without a data folder the answer is an empty string, not an error.
  system_->local_app_data.clear();
  ExpectReply(*Send(kVpn, &window(), "getLogFilePath"), {Kind::kSuccess, ""});
}

TEST_F(ControlChannelTest, ExitAppEndsTheApplicationBeforeAnswering) {
  // The effect is recorded before the answer exists, even though EndApplication on a real window
  // destroys it before the handler returns.
  const auto reply = Send(kWindow, &window(), "exitApp");
  EXPECT_EQ(window().effects,
            std::vector<std::string>{"EndApplication before the answer"});
  ExpectReply(*reply, {Kind::kSuccess, std::nullopt});
}

// Only "showMainWindow" and "exitApp" of the window channel, and
// "showMainWindow" of the VPN channel, act on the window.
TEST_F(ControlChannelTest, OtherMethodsLeaveTheWindowAlone) {
  const struct {
    Handler handler;
    const char* method;
    EncodableValue arguments;
  } cases[] = {
      {kVpn, "vpnSetup", {}},   {kVpn, "vpnStart", StartArguments()},
      {kVpn, "vpnStop", {}},    {kVpn, "getLogFilePath", {}},
      {kVpn, "exitApp", {}},    {kWindow, "showmainwindow", {}},
      {kWindow, "vpnStop", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // Wait is needed because three of these methods answer from a worker; only once every answer
    // has arrived can the effect list be judged empty.
    ASSERT_TRUE(Send(c.handler, &window(), c.method, c.arguments)->Wait());
  }
  EXPECT_TRUE(window().effects.empty());
}

TEST_F(ControlChannelTest, VpnStartRejectsArgumentsThatAreNotAMap) {
  const struct {
    const char* name;
    std::unique_ptr<EncodableValue> arguments;
    const char* message;
  } cases[] = {
      {"no arguments object", nullptr, "vpnStart requires arguments"},
      {"null", std::make_unique<EncodableValue>(), "vpnStart expects a map"},
      {"list", std::make_unique<EncodableValue>(EncodableList{"s1"}),
       "vpnStart expects a map"},
      {"string", std::make_unique<EncodableValue>("servers"),
       "vpnStart expects a map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each argument is copied fresh because Send takes ownership and the table is const. A null
    // pointer means no arguments object at all ("requires arguments"), which differs from an
    // object holding null ("expects a map").
    auto arguments =
        c.arguments ? std::make_unique<EncodableValue>(*c.arguments) : nullptr;
    ExpectReply(*Send(kVpn, &window(), "vpnStart", std::move(arguments)),
                {Kind::kError, {}, "INVALID_ARGUMENTS", c.message});
  }
  // Rejection happens on the platform thread before any worker starts, so nothing is posted.
  EXPECT_TRUE(system_->posts().empty());
}

// A call that a worker carries, and what the service does meanwhile: its
// answer to a POST, and the install script's run (the service is not
// installed).
struct WorkerCall {
  std::string method;
  EncodableValue arguments;
  HttpOutcome http;
  LaunchOutcome launch = {};
};

// A fake with the install script in place whose service does what `call`
// says.
std::shared_ptr<FakeVpnSystem> FakeFor(const WorkerCall& call) {
  auto system = std::make_shared<FakeVpnSystem>();
  // Only the install script is present, which is the service that is not installed, as described
  // above.
  system->existing_paths = {
      TestPath("/opt/devozore/service/install_service.bat")};
  system->http_outcome = call.http;
  system->launch_outcome = call.launch;
  return system;
}

TEST_F(ControlChannelTest, WorkersAnswerWithTheManagersOutcome) {
  struct Want {
    Expected reply;
    std::vector<std::string> debug_lines = {};
  };
  const struct {
    const char* name;
    WorkerCall in;
    Want want;
  } cases[] = {
      {"setup declined",
       {"vpnSetup", {}, {}, {false, 1223, 0}},
       {Error("VPN_SETUP_FAILED", "User cancelled the elevation prompt")}},
      {"setup ignores arguments",
       {"vpnSetup", EncodableList{1, 2}, {}, {true, 0, 2}},
       {Error("VPN_SETUP_FAILED", "install_service.bat exited with code: 2")}},
      {"start refused",
       {"vpnStart", StartArguments(), {HttpStep::kNone, 500}},
       {Error("VPN_START_FAILED", "Service responded with code: 500")}},
      {"start unreachable",
       {"vpnStart", StartArguments(), {HttpStep::kSend, 0}},
       {Error("VPN_START_FAILED", "Failed to send HTTP request")}},
      {"stop fine",
       {"vpnStop", {}, {HttpStep::kNone, 200}},
       {{Kind::kSuccess, "VPN Stopped"}}},
      {"stop unreachable",
       {"vpnStop", "ignored", {HttpStep::kSend, 0}},
       {{Kind::kSuccess, "VPN Stopped"},
        {"vpnStop failed: Failed to send HTTP request\n"}}},
      {"stop refused",
       {"vpnStop", {}, {HttpStep::kNone, 404}},
       {{Kind::kSuccess, "VPN Stopped"},
        {"vpnStop failed: Service responded with code: 404\n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto system = FakeFor(c.in);
    // Each case gets its own fake and window, so one case's requests and debug lines cannot leak
    // into the next case's checks.
    TestWindow window(system);
    ExpectReply(*Send(kVpn, &window, c.in.method, c.in.arguments),
                c.want.reply);
    // Only a failed vpnStop writes a debug line; its answer is still the success text, as the
    // "stop unreachable" and "stop refused" cases show.
    EXPECT_EQ(system->debug_lines(), c.want.debug_lines);
  }
}

TEST_F(ControlChannelTest, WorkerThatCannotStartAnswersWithTheMethodsError) {
  // fail_thread_start makes the thread start throw, so the handler itself answers on this thread
  // with each method's own error code.
  system_->fail_thread_start = true;
  const struct {
    std::string method;
    EncodableValue arguments;
    const char* code;
  } cases[] = {
      {"vpnSetup", {}, "VPN_SETUP_FAILED"},
      {"vpnStart", StartArguments(), "VPN_START_FAILED"},
      {"vpnStop", {}, "VPN_STOP_FAILED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    auto reply = Send(kVpn, &window(), c.method, c.arguments);
    // Answered before the handler returned, on this thread.
    EXPECT_EQ(reply->completions(), 1);
    // released() is true without waiting: the job, and the result with it, was freed before the
    // handler returned.
    EXPECT_TRUE(reply->released());
    ExpectReply(
        *reply,
        {Kind::kError, {}, c.code, "Worker thread could not be started"});
  }
  // No worker ran, so the service saw neither a request nor a status query.
  EXPECT_TRUE(system_->posts().empty());
  EXPECT_TRUE(system_->service_queries().empty());
}

TEST_F(ControlChannelTest, OverlappingCallsEachGetTheirOwnAnswer) {
  // With the gate closed, each worker blocks inside the fake's service client until OpenGate.
  system_->CloseGate();
  auto first = Send(kVpn, &window(), "vpnStart", StartArguments());
  auto stop = Send(kVpn, &window(), "vpnStop");
  auto second =
      Send(kVpn, &window(), "vpnStart",
           EncodableMap{{"servers", EncodableList{"s2"}}, {"token", "u"}});
  // All three workers are inside the service client at the same time; the
  // platform thread has returned from every handler without an answer.
  ASSERT_TRUE(system_->WaitForHeldCalls(3));
  EXPECT_EQ(first->completions() + stop->completions() + second->completions(),
            0);
  system_->OpenGate();
  ExpectReply(*first, {Kind::kSuccess, "VPN Started"});
  ExpectReply(*stop, {Kind::kSuccess, "VPN Stopped"});
  ExpectReply(*second, {Kind::kSuccess, "VPN Started"});
  // The workers finish in any order, so the bodies are sorted before the comparison. The empty
  // body sorts first and belongs to vpnStop; the other two carry each start's own servers and
  // token.
  std::vector<std::string> bodies;
  for (const auto& post : system_->posts()) bodies.push_back(post.body);
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(bodies, (std::vector<std::string>{
                        "",
                        R"({"servers":"s1","token":"t","work_dir":")" +
                            TestPathJson("/home/u/AppData/Local/Devozore") +
                            R"(","dns_cache":true})",
                        R"({"servers":"s2","token":"u","work_dir":")" +
                            TestPathJson("/home/u/AppData/Local/Devozore") +
                            R"(","dns_cache":true})",
                    }));
}

// The window object (and the manager it holds) is destroyed while workers are
// still blocked in the service client and in the install script; under
// AddressSanitizer any later touch of the window or of its manager would be a
// use after free (Setup goes on to poll with the manager's service name).
TEST_F(ControlChannelTest, WorkersOutliveTheWindow) {
  system_->SetRunningFrom(1);
  system_->existing_paths = {
      TestPath("/opt/devozore/service/install_service.bat")};
  system_->CloseGate();
  std::vector<std::shared_ptr<Reply>> replies = {
      Send(kVpn, &window(), "vpnStart", StartArguments()),
      Send(kVpn, &window(), "vpnStop"),
      Send(kVpn, &window(), "vpnSetup"),
  };
  ASSERT_TRUE(system_->WaitForHeldCalls(3));
  // The window, and the manager inside it, is destroyed while all three workers are held; only the
  // workers' copies of the manager remain.
  window_.reset();
  std::weak_ptr<FakeVpnSystem> weak_system = system_;
  // After the move, the local pointer and the workers' copies are the only owners of the fake; the
  // weak pointer tells when the last of them is gone.
  std::shared_ptr<FakeVpnSystem> system = std::move(system_);
  system->OpenGate();
  ExpectReply(*replies[0], {Kind::kSuccess, "VPN Started"});
  ExpectReply(*replies[1], {Kind::kSuccess, "VPN Stopped"});
  ExpectReply(*replies[2], {Kind::kSuccess, "ok"});
  // The last status query was made after the window was destroyed, with the service name taken
  // from the copied manager's shared state.
  EXPECT_EQ(system->service_queries().back(), L"DevozORE");
  // The start request still carries the data folder read from the state.
  const auto posts = system->posts();
  const auto start =
      std::find_if(posts.begin(), posts.end(),
                   [](const auto& p) { return p.path == L"/start"; });
  ASSERT_NE(start, posts.end());
  EXPECT_NE(start->body.find(TestPathJson("/home/u/AppData/Local/Devozore")),
            std::string::npos);
  // Once the last worker has released its job (just after its result), the
  // test is the seam's only owner left.
  system.reset();
  // A detached worker frees its job on its own thread shortly after it answers, so the test polls
  // for up to ten seconds (1000 rounds of 10 ms) before it checks.
  for (int i = 0; i < 1000 && !weak_system.expired(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(weak_system.expired());
}

// Every method of both channels with every kind of argument value: nothing
// crashes, every call gets exactly its documented answer.
TEST_F(ControlChannelTest, EveryMethodWithEveryKindOfArgument) {
  const std::vector<std::pair<const char*, EncodableValue>> kinds = {
      {"null", EncodableValue()},
      {"bool", true},
      {"int32", int32_t{7}},
      {"int64", int64_t{1} << 40},
      {"double", 1.5},
      {"string", "x"},
      {"empty string", ""},
      {"byte list", std::vector<uint8_t>{1, 2}},
      {"int32 list", std::vector<int32_t>{1}},
      {"int64 list", std::vector<int64_t>{1}},
      {"double list", std::vector<double>{1.0}},
      {"float list", std::vector<float>{1.0f}},
      {"list", EncodableList{"a", 5, EncodableValue()}},
      {"empty list", EncodableList{}},
      {"map", EncodableMap{{"token", "x"}}},
      {"nested map", EncodableMap{{EncodableMap{}, EncodableMap{}}}},
      {"custom", ui::CustomValue(42)},
  };
  const std::string log_path = window().vpn_manager().GetLogFilePath();
  // Each kind is sent to every method that ignores its arguments; all must give the same answer
  // they give without arguments.
  for (const auto& [name, value] : kinds) {
    SCOPED_TRACE(name);
    const struct {
      Handler handler;
      const char* method;
      Expected expected;
    } cases[] = {
        {kVpn, "showMainWindow", {Kind::kSuccess, "ok"}},
        {kVpn, "vpnSetup", {Kind::kSuccess, "ok"}},
        {kVpn, "vpnStop", {Kind::kSuccess, "VPN Stopped"}},
        {kVpn, "getLogFilePath", {Kind::kSuccess, EncodableValue(log_path)}},
        {kWindow, "showMainWindow", {Kind::kSuccess, std::nullopt}},
        {kWindow, "exitApp", {Kind::kSuccess, std::nullopt}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.method);
      ExpectReply(*Send(c.handler, &window(), c.method, value), c.expected);
    }
    const size_t posts_before = system_->posts().size();
    // Any map passes the handler and then fails in the worker for lack of servers; anything else
    // fails the handler's map check. Neither path posts a request.
    ExpectReply(*Send(kVpn, &window(), "vpnStart", value),
                value.IsMap()
                    ? Error("VPN_START_FAILED", "Missing servers argument")
                    : Error("INVALID_ARGUMENTS", "vpnStart expects a map"));
    EXPECT_EQ(system_->posts().size(), posts_before);
  }
}

// Each key the builder reads, holding each kind of value, inside an otherwise
// valid "vpnStart" map, through the handler and the worker. What each body
// holds is pinned in the start request's tests; here every call gets exactly
// one answer, a success posts one body that is strict JSON, and an error
// posts nothing.
TEST_F(ControlChannelTest, VpnStartWithEveryKindUnderEveryKey) {
  system_->existing_paths = {TestPath("/opt/devozore/service/cncidr.dat"),
                             TestPath("/opt/devozore/service/cndomain.dat")};
  const std::vector<std::pair<const char*, EncodableValue>> kinds = {
      {"null", EncodableValue()},
      {"false", false},
      {"true", true},
      {"int32 0", int32_t{0}},
      {"int32 7", int32_t{7}},
      {"int64 7", int64_t{7}},
      {"double", 1.0},
      {"string", "x"},
      {"empty string", ""},
      {"not UTF-8", "\xC3"},
      {"byte list", std::vector<uint8_t>{0x61}},
      {"int32 list", std::vector<int32_t>{1}},
      {"int64 list", std::vector<int64_t>{1}},
      {"double list", std::vector<double>{1.0}},
      {"float list", std::vector<float>{1.0f}},
      {"list", EncodableList{"a", 5, EncodableValue(), EncodableList{"b"}}},
      {"map", EncodableMap{{"dns", "y"}}},
  };
  // in_settings marks keys that go inside the nested "settings" map rather than at the top level.
  const struct {
    const char* key;
    bool in_settings;
  } keys[] = {
      {"servers", false},    {"token", false},      {"backup_servers", false},
      {"donotRoute", false}, {"settings", false},   {"dns", true},
      {"httpProxy", true},   {"socks5Proxy", true}, {"enableSmartRoute", true},
      {"disableTUN", true},
  };
  int errors = 0;
  int successes = 0;
  for (const auto& [kind_name, value] : kinds) {
    for (const auto& key : keys) {
      SCOPED_TRACE(std::string(key.key) + " = " + kind_name);
      // Each case starts from the valid map and sets or replaces one key, so any failure comes
      // from that key's value alone.
      EncodableMap arguments = StartArguments();
      if (key.in_settings) {
        // This replaces the whole settings entry with a map that holds only the key under test.
        arguments["settings"] = EncodableMap{{key.key, value}};
      } else {
        arguments[key.key] = value;
      }
      const size_t posts_before = system_->posts().size();
      const auto reply =
          Send(kVpn, &window(), "vpnStart", EncodableValue(arguments));
      ASSERT_TRUE(reply->Wait());
      ASSERT_TRUE(reply->WaitReleased());
      EXPECT_EQ(reply->completions(), 1);
      const auto posts = system_->posts();
      // A refused value must come back from the worker as VPN_START_FAILED with a non-empty
      // message, and must post nothing.
      if (reply->kind() == Kind::kError) {
        EXPECT_EQ(reply->code(), "VPN_START_FAILED");
        EXPECT_FALSE(reply->message().empty());
        EXPECT_EQ(posts.size(), posts_before);
        ++errors;
        continue;
      }
      ++successes;
      EXPECT_EQ(reply->kind(), Kind::kSuccess);
      EXPECT_EQ(reply->value(), EncodableValue("VPN Started"));
      ASSERT_EQ(posts.size(), posts_before + 1);
      // The JSON oracle must accept the posted body as a flat object; the stream output shows the
      // body when it does not.
      EXPECT_TRUE(ParseFlatJsonObject(posts.back().body).has_value())
          << posts.back().body;
    }
  }
  // Both paths were taken: the required keys refuse most kinds.
  EXPECT_GT(errors, 0);
  EXPECT_GT(successes, 0);
}

// What a worker wipes before it frees its copy of the arguments: every
// string and byte list among the values, at any depth; keys and other kinds
// stay.
TEST(WipeArgumentValuesTest, ZerosEveryStringAndByteListAmongTheValues) {
  using ui::EncodableList;
  using ui::EncodableMap;
  using ui::EncodableValue;
  // A wiped string keeps its length, so "secret" becomes six zero bytes.
  const std::string zeros6(6, '\0');
  const struct {
    const char* name;
    EncodableValue value, wiped;
  } cases[] = {
      {"string", EncodableValue("secret"), EncodableValue(zeros6)},
      {"bytes", EncodableValue(std::vector<uint8_t>{1, 2, 3}),
       EncodableValue(std::vector<uint8_t>{0, 0, 0})},
      {"in a list",
       EncodableValue(
           EncodableList{EncodableValue("secret"), EncodableValue(int32_t{7})}),
       EncodableValue(
           EncodableList{EncodableValue(zeros6), EncodableValue(int32_t{7})})},
      {"in a map in a list",
       EncodableValue(EncodableList{EncodableValue(
           EncodableMap{{EncodableValue("token"), EncodableValue("secret")}})}),
       EncodableValue(EncodableList{EncodableValue(
           EncodableMap{{EncodableValue("token"), EncodableValue(zeros6)}})})},
      {"other kinds", EncodableValue(std::vector<double>{1.5}),
       EncodableValue(std::vector<double>{1.5})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each value sits under a "token" key, which the wipe leaves unchanged while it zeros the
    // value.
    EncodableMap arguments{{EncodableValue("token"), c.value}};
    WipeArgumentValues(arguments);
    // Equality covers the whole map, so the key, the sizes, and every kind that is not a string or
    // byte list (the int32 and the double list) must be left exactly as they were.
    EXPECT_EQ(arguments, (EncodableMap{{EncodableValue("token"), c.wiped}}));
  }
}

}  // namespace
}  // namespace devozore
