/*
 * Tests CallChannel over BinaryMessengerImpl and the fake engine, using the standard method codec.
 * A call message is delivered, and the handler installed by Handle records the method name and
 * whether the arguments are null. The test's function then completes, duplicates, drops or keeps
 * the result. Responses are compared as encoded bytes per message id, and standard error is
 * compared whole, so the exact diagnostic lines are part of what is checked. The fixture members
 * are ordered fake_, messenger_, channel_ because each one borrows the one before it.
 */
#include "ui/call_channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/binary_messenger_impl.h"
#include "ui/encodable_value.h"
#include "ui/standard_method_codec.h"
#include "ui/testing/cerr_capture.h"
#include "ui/testing/fake_engine_api.h"
#include "ui/testing/hex.h"

namespace ui {
namespace {

using testing::Ascii;
using testing::CerrCapture;
using testing::FakeEngineApi;
using testing::FakeResponse;
using Result = std::unique_ptr<MethodResult<EncodableValue>>;

constexpr char kChannel[] = "der.odurirod.eva";
// Written once for each extra completion of a result; the first completion's answer stands.
constexpr char kDuplicateLine[] =
    "Error: Only one of Success, Error, or NotImplemented can be called, and "
    "it can be called exactly once. Ignoring duplicate result.\n";
// Written when a result is destroyed without being completed; the engine then gets no response.
constexpr char kLeakLine[] =
    "Warning: Failed to respond to a message. This is a memory leak.\n";

// "getLogFilePath" without arguments.
const std::vector<uint8_t> kGetLogFilePath = {0x07, 0x0E, 'g', 'e', 't', 'L',
                                              'o',  'g',  'F', 'i', 'l', 'e',
                                              'P',  'a',  't', 'h', 0x00};

// Joins byte pieces into one message, so that an expected encoding can be written as tag bytes
// around readable text.
std::vector<uint8_t> Concat(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

class CallChannelTest : public ::testing::Test {
 protected:
  CallChannelTest()
      : messenger_(fake_.messenger()),
        channel_(&messenger_, kChannel, &StandardMethodCodec::Shared()) {}

  // Installs a handler that records the call and passes the result on.
  void Handle(std::function<void(Result)> answer) {
    // Each call replaces the channel's handler; the cases loop relies on this to install one
    // answer per case.
    channel_.SetCallHandler(
        [this, answer](const MethodCall<EncodableValue>& call, Result result) {
          names_.push_back(call.GetName());
          // The tests expect a non-null pointer even when the call's arguments are encoded as a
          // null value.
          arguments_null_.push_back(call.GetArguments() == nullptr);
          answer(std::move(result));
        });
  }

  FakeEngineApi fake_;
  BinaryMessengerImpl messenger_;
  CallChannel<EncodableValue> channel_;
  std::vector<std::string> names_;
  std::vector<bool> arguments_null_;
};

TEST_F(CallChannelTest, AnswersAsTheHandlerCompletesTheResult) {
  struct Case {
    const char* name;
    std::function<void(Result)> answer;
    std::vector<std::vector<uint8_t>> responses;
    std::string diagnostics;
  };
  // The expected error envelope. 0x07 marks a string and the next byte gives its length: 0x11 is
  // the 17 bytes of INVALID_ARGUMENTS and 0x1B the 27 bytes of the message. A trailing null stands
  // for absent details.
  const std::vector<uint8_t> invalid_arguments =
      Concat({{0x01, 0x07, 0x11},
              Ascii("INVALID_ARGUMENTS"),
              {0x07, 0x1B},
              Ascii("vpnStart requires arguments"),
              {0x00}});
  // This is the same envelope, but the details are the 6-byte string config in place of the
  // trailing null.
  const std::vector<uint8_t> with_details =
      Concat({{0x01, 0x07, 0x11},
              Ascii("INVALID_ARGUMENTS"),
              {0x07, 0x1B},
              Ascii("vpnStart requires arguments"),
              {0x07, 0x06},
              Ascii("config")});
  // Each case installs its answer, delivers one call, and compares the standard error text and
  // every response filed for that message.
  const Case cases[] = {
      {"success without value",
       [](Result r) { r->Success(); },
       {{0x00, 0x00}},
       ""},
      {"success with a string",
       [](Result r) { r->Success(EncodableValue("ok")); },
       {{0x00, 0x07, 0x02, 'o', 'k'}},
       ""},
      {"error",
       [](Result r) {
         r->Error("INVALID_ARGUMENTS", "vpnStart requires arguments");
       },
       {invalid_arguments},
       ""},
      {"error with details",
       [](Result r) {
         const EncodableValue details("config");
         r->Error("INVALID_ARGUMENTS", "vpnStart requires arguments", &details);
       },
       {with_details},
       ""},
      {"error then success",
       [](Result r) {
         r->Error("INVALID_ARGUMENTS", "vpnStart requires arguments");
         r->Success();
       },
       {invalid_arguments},
       kDuplicateLine},
      {"success then not implemented",
       [](Result r) {
         r->Success();
         r->NotImplemented();
       },
       {{0x00, 0x00}},
       kDuplicateLine},
      {"neither answered nor kept", [](Result) {}, {}, kLeakLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handle(c.answer);
    // The capture starts after Handle, so only lines from delivering and answering are counted.
    CerrCapture cerr;
    const int id = fake_.Deliver(kChannel, kGetLogFilePath);
    EXPECT_EQ(cerr.text(), c.diagnostics);
    std::vector<std::vector<uint8_t>> responses;
    for (const FakeResponse& r : fake_.ResponsesTo(id)) {
      responses.push_back(r.bytes);
    }
    EXPECT_EQ(responses, c.responses);
  }
  // Each of the seven cases reached the handler once, with the same decoded name.
  EXPECT_EQ(names_, std::vector<std::string>(7, "getLogFilePath"));
  EXPECT_EQ(arguments_null_, std::vector<bool>(7, false));
  // Every result was completed or destroyed during its delivery, so no answer callable still holds
  // a reference.
  EXPECT_EQ(fake_.messenger_references(), 0);
  EXPECT_TRUE(fake_.Errors().empty());
}

TEST_F(CallChannelTest, NotImplementedIsTheEmptyAnswer) {
  Handle([](Result r) { r->NotImplemented(); });
  const int id = fake_.Deliver(kChannel, kGetLogFilePath);
  const std::vector<FakeResponse> responses = fake_.ResponsesTo(id);
  ASSERT_EQ(responses.size(), 1u);
  // NotImplemented answers with null data, not with an encoded envelope.
  EXPECT_TRUE(responses[0].null_data);
  EXPECT_TRUE(responses[0].bytes.empty());
}

TEST_F(CallChannelTest, UndecodableCallIsAnsweredEmptyWithoutTheHandler) {
  Handle([](Result r) { r->Success(); });
  CerrCapture cerr;
  // The method name in this message is not a string, so the codec writes its line and then the
  // channel writes its own.
  const int id = fake_.Deliver(kChannel, {0x03, 0x01, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(cerr.text(),
            "Invalid method call; method name is not a string.\n"
            "Unable to construct method call from message on channel "
            "der.odurirod.eva\n");
  // The handler never ran, yet the message still got one empty answer and released its reference.
  EXPECT_TRUE(names_.empty());
  const std::vector<FakeResponse> responses = fake_.ResponsesTo(id);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_TRUE(responses[0].null_data);
  EXPECT_EQ(fake_.messenger_references(), 0);
}

// VPN operations answer from worker threads, also after the engine ended.
TEST_F(CallChannelTest, ResultCompletedOnWorkerThreads) {
  std::vector<Result> kept;
  // The handler keeps each result instead of answering it, so that other threads complete it
  // later.
  Handle([&kept](Result r) { kept.push_back(std::move(r)); });
  const int before = fake_.Deliver(kChannel, kGetLogFilePath);
  const int after = fake_.Deliver(kChannel, kGetLogFilePath);
  ASSERT_EQ(kept.size(), 2u);

  CerrCapture cerr;
  // A result completed on another thread while the engine runs produces one response.
  std::thread([r = std::move(kept[0])] {
    r->Success(EncodableValue("ok"));
  }).join();
  fake_.EndEngine();
  // A result completed after the engine ended is dropped silently: no response, no line and no
  // engine error.
  std::thread([r = std::move(kept[1])] {
    r->Error("VPN_START_FAILED", "x");
  }).join();
  EXPECT_EQ(cerr.text(), "");
  EXPECT_EQ(fake_.ResponsesTo(before).size(), 1u);
  EXPECT_TRUE(fake_.ResponsesTo(after).empty());
  EXPECT_EQ(fake_.messenger_references(), 0);
  EXPECT_TRUE(fake_.Errors().empty());
}

TEST_F(CallChannelTest, EmptyHandlerUnregisters) {
  Handle([](Result r) { r->Success(); });
  ASSERT_NE(fake_.CallbackUserData(kChannel), nullptr);
  // An empty handler clears the engine registration; the last logged call shows null for both the
  // callback and the user data.
  channel_.SetCallHandler(nullptr);
  EXPECT_EQ(fake_.CallbackUserData(kChannel), nullptr);
  EXPECT_EQ(fake_.CallsOf("UiDesktopMessengerSetCallback").back(),
            std::string(kChannel) + " null null");
}

}  // namespace
}  // namespace ui
