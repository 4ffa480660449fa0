/*
 * Checks the codec's exact byte layout against hex strings for calls and both reply envelopes, and
 * the diagnostic text it writes to std::cerr while decoding. Further tests cover rejecting bad
 * envelopes without completing the result, one shared codec per serializer, and concurrent
 * encoding and decoding. Most tests are tables of cases looped under SCOPED_TRACE, so a failure
 * names its case. Every test except the shared-codec one works through the codec shared for the
 * default serializer.
 */
#include "ui/standard_method_codec.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "ui/encodable_value.h"
#include "ui/testing/cerr_capture.h"
#include "ui/testing/forwarding_streams.h"
#include "ui/testing/hex.h"
#include "ui/testing/recording_result.h"
#include "ui/testing/value_equivalence.h"

namespace ui {
namespace {

using testing::Ascii;
using testing::Bytes;
using testing::CerrCapture;
using testing::Equivalent;
using testing::Hex;
using testing::kInvalidRead;
using testing::RecordingResult;
using Kind = testing::Reply::Kind;

// The codec's line plus the newline std::endl writes.
const char kNotAString[] =
    "Invalid method call; method name is not a string.\n";

const StandardMethodCodec& Codec() { return StandardMethodCodec::Shared(); }

std::string HexOf(const std::unique_ptr<std::vector<uint8_t>>& bytes) {
  return Hex(*bytes);
}

// Hex of the raw ASCII bytes of `text`, used for string payloads inside expected messages.
std::string HexOfText(const std::string& text) { return Hex(Ascii(text)); }

TEST(StandardMethodCodecTest, EncodesCalls) {
  struct Case {
    const char* name;
    std::string method;
    std::unique_ptr<EncodableValue> arguments;
    std::string hex;
  };
  // A call without arguments ends with 00, a null. In the second case: 07 01 78 is the name "x",
  // 0C 01 a list of one, 06 a double tag, two pad bytes to reach offset 8, then the eight bytes of
  // 1.0.
  Case cases[] = {
      {"without arguments", "getLogFilePath", nullptr,
       "07 0E " + HexOfText("getLogFilePath") + " 00"},
      {"with arguments", "x",
       std::make_unique<EncodableValue>(EncodableList{EncodableValue(1.0)}),
       "07 01 78 0C 01 06 0000 000000000000F03F"},
  };
  // Taken by non-const reference because each case's arguments are moved into the call.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MethodCall<EncodableValue> call(c.method, std::move(c.arguments));
    EXPECT_EQ(HexOf(Codec().EncodeCall(call)), Hex(Bytes(c.hex)));
  }
}

TEST(StandardMethodCodecTest, EncodesSuccessAndErrorEnvelopes) {
  const EncodableValue ok("ok");
  const EncodableValue one(1.0);
  const EncodableValue details(int32_t{7});
  struct Case {
    const char* name;
    std::unique_ptr<std::vector<uint8_t>> bytes;
    std::string hex;
  };
  // In the last case the empty code is 07 00, "m" is 07 01 6D, and the details are tag 03 followed
  // by the int32 7 in four little-endian bytes.
  const Case cases[] = {
      {"success with a string", Codec().EncodeSuccessReply(&ok),
       "00 07 02 6F6B"},
      {"success without a value", Codec().EncodeSuccessReply(nullptr), "00 00"},
      {"success with a double aligned from the flag",
       Codec().EncodeSuccessReply(&one), "00 06 000000000000 000000000000F03F"},
      {"error",
       Codec().EncodeErrorReply("INVALID_ARGUMENTS",
                                "vpnStart requires arguments", nullptr),
       "01 07 11 " + HexOfText("INVALID_ARGUMENTS") + " 07 1B " +
           HexOfText("vpnStart requires arguments") + " 00"},
      {"error with an empty message writes a null",
       Codec().EncodeErrorReply("X", "", nullptr), "01 07 01 58 00 00"},
      {"error with an empty code writes an empty string",
       Codec().EncodeErrorReply("", "m", &details),
       "01 07 00 07 01 6D 03 07000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HexOf(c.bytes), Hex(Bytes(c.hex)));
  }
}

TEST(StandardMethodCodecTest, DecodesCalls) {
  struct Case {
    const char* name;
    std::string hex;
    bool valid;
    std::string method;
    EncodableValue arguments;
    std::string errors;
  };
  // The cases show that bytes after the second value are ignored, that a missing arguments value
  // still yields a call with null arguments after one invalid-read line, and that an empty message
  // logs an invalid read before the not-a-string line.
  const Case cases[] = {
      {"name and arguments",
       "07 08 " + HexOfText("vpnStart") + " 0D 01 07 01 61 01", true,
       "vpnStart",
       EncodableValue(
           EncodableMap{{EncodableValue("a"), EncodableValue(true)}}),
       ""},
      {"null arguments", "07 01 78 00", true, "x", EncodableValue(), ""},
      {"trailing bytes are ignored", "07 01 78 01 FF FF", true, "x",
       EncodableValue(true), ""},
      {"no arguments value", "07 01 78", true, "x", EncodableValue(),
       kInvalidRead},
      {"name is an int32", "03 01000000 00", false, "", EncodableValue(),
       kNotAString},
      {"empty message", "", false, "", EncodableValue(),
       std::string(kInvalidRead) + kNotAString},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = Bytes(c.hex);
    CerrCapture capture;
    const std::unique_ptr<MethodCall<EncodableValue>> call =
        Codec().DecodeCall(bytes.data(), bytes.size());
    EXPECT_EQ(capture.text(), c.errors);
    // ASSERT stops the case on a mismatch, so a null call is never dereferenced below.
    ASSERT_EQ(call != nullptr, c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(call->GetName(), c.method);
    ASSERT_NE(call->GetArguments(), nullptr);
    // Checks the variant alternative too, so null arguments must decode as the null alternative.
    EXPECT_EQ(call->GetArguments()->index(), c.arguments.index());
    EXPECT_TRUE(Equivalent(*call->GetArguments(), c.arguments));
  }
}

TEST(StandardMethodCodecTest, DecodesReplies) {
  struct Case {
    const char* name;
    std::string hex;
    Kind kind;
    std::optional<EncodableValue> value;
    std::string code;
    std::string message;
    std::string errors;
  };
  // The empty answer logs two invalid reads, one for the flag and one for the success value. For
  // errors, the details are checked through the recorded value.
  const Case cases[] = {
      {"success with a value", "00 07 02 6F6B", Kind::kSuccess,
       EncodableValue("ok"), "", "", ""},
      {"success without a value", "00 00", Kind::kSuccess, std::nullopt, "", "",
       ""},
      {"empty answer", "", Kind::kSuccess, std::nullopt, "", "",
       std::string(kInvalidRead) + kInvalidRead},
      {"error with details", "01 07 01 45 07 01 6D 03 07000000", Kind::kError,
       EncodableValue(int32_t{7}), "E", "m", ""},
      {"error with a null message and no details", "01 07 01 45 00 00",
       Kind::kError, std::nullopt, "E", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = Bytes(c.hex);
    RecordingResult result;
    CerrCapture capture;
    EXPECT_TRUE(Codec().DecodeReplyInto(bytes.data(), bytes.size(), &result));
    EXPECT_EQ(capture.text(), c.errors);
    const testing::Reply& reply = result.reply();
    // Each decode completes the result exactly once.
    EXPECT_EQ(reply.completions(), 1);
    EXPECT_EQ(reply.kind(), c.kind);
    ASSERT_EQ(reply.value().has_value(), c.value.has_value());
    if (c.value) {
      EXPECT_TRUE(Equivalent(*reply.value(), *c.value));
    }
    EXPECT_EQ(reply.code(), c.code);
    EXPECT_EQ(reply.message(), c.message);
  }
}

TEST(StandardMethodCodecTest, RejectsBadEnvelopesWithoutCompleting) {
  // Flag 2 is neither success nor error.
  const std::vector<uint8_t> unknown_flag = Bytes("02 00");
  RecordingResult result;
  EXPECT_FALSE(Codec().DecodeReplyInto(unknown_flag.data(), unknown_flag.size(),
                                       &result));
  EXPECT_EQ(result.reply().completions(), 0);

  // The same result is reused for both inputs, and its completion count must stay zero after each
  // throw.
  for (const char* hex : {"01 03 01000000 00 00",  // code is an int32
                          "01 07 01 45 01 00"}) {  // message is a boolean
    SCOPED_TRACE(hex);
    const std::vector<uint8_t> bytes = Bytes(hex);
    try {
      Codec().DecodeReplyInto(bytes.data(), bytes.size(), &result);
      ADD_FAILURE() << "no exception";
    } catch (const std::bad_variant_access& error) {
      EXPECT_STREQ(error.what(), "bad variant access");
    }
    EXPECT_EQ(result.reply().completions(), 0);
  }
}

TEST(StandardMethodCodecTest, SharedCodecPerSerializer) {
  // A separate serializer, so it gets its own table entry and its own codec.
  const StandardCodecSerializer other;
  // Null and the default serializer reach the same entry, since Shared replaces null before the
  // lookup.
  EXPECT_EQ(&StandardMethodCodec::Shared(nullptr),
            &StandardMethodCodec::Shared(&StandardCodecSerializer::Shared()));
  EXPECT_EQ(&StandardMethodCodec::Shared(&other),
            &StandardMethodCodec::Shared(&other));
  EXPECT_NE(&StandardMethodCodec::Shared(&other),
            &StandardMethodCodec::Shared());
}

// Answers are encoded on worker threads while the platform thread decodes.
TEST(StandardMethodCodecTest, EncodesAndDecodesOnSeveralThreadsAtOnce) {
  // A map holding a list and an int32, so each round passes through several value types.
  const EncodableValue value(EncodableMap{
      {EncodableValue("servers"),
       EncodableValue(EncodableList{EncodableValue("a"), EncodableValue("b")})},
      {EncodableValue("port"), EncodableValue(int32_t{443})}});
  // Computed once on this thread before any worker starts.
  const std::string expected = HexOf(Codec().EncodeSuccessReply(&value));
  std::vector<std::string> encoded(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < encoded.size(); ++i) {
    // Each thread writes only its own slot of `encoded`, so the vector needs no lock; `i` is
    // captured by value because the loop variable keeps changing.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 200; ++round) {
        auto bytes = StandardMethodCodec::Shared().EncodeSuccessReply(&value);
        RecordingResult result;
        StandardMethodCodec::Shared().DecodeReplyInto(bytes->data(),
                                                      bytes->size(), &result);
        // std::optional::value throws if the decode recorded no value.
        const EncodableValue decoded = result.reply().value().value();
        // Re-encoding the decoded value checks that a round trip through the shared codec
        // reproduces the same bytes.
        encoded[i] =
            HexOf(StandardMethodCodec::Shared().EncodeSuccessReply(&decoded));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Read only after every join, which orders the workers' writes before these checks.
  for (const std::string& hex : encoded) EXPECT_EQ(hex, expected);
}

}  // namespace
}  // namespace ui
