/*
 * Checks the UI-side codec against fixed byte strings written as hex: how calls are encoded, how
 * answers are described, the bound on nested answers, how method names are read, and how a parsed
 * parameter file is encoded. Each table-driven test runs every case and tags a failure with the
 * case's name or hex, so one bad case does not hide the others.
 */
#include "wire_format.h"

#include <gtest/gtest.h>

#include "standins/common/hex.h"
#include "vpn_params.h"

namespace standin {
namespace {

// A hex string that ParseHex rejects fails the current test and names the string, but the helper
// still returns so the case goes on running.
std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ParseHex(hex, &bytes)) << hex;
  return bytes;
}

TEST(WireFormatTest, EncodesCalls) {
  const struct {
    const char* name;
    WireValue arguments;
    const char* hex;
  } cases[] = {
      {"no arguments", WireValue::Null(),
       "070161"
       "00"},
      {"int32 and int64",
       WireValue::List({WireValue::Int(5), WireValue::Int(int64_t{1} << 32)}),
       "070161"
       "0c02"
       "0305000000"
       "040000000001000000"},
      {"double aligned from the message start", WireValue::Double(1.0),
       "070161"
       "06"
       "00000000"
       "000000000000f03f"},
      {"map in given order",
       WireValue::Map({{WireValue::String("b"), WireValue::Bool(true)},
                       {WireValue::String("a"), WireValue::Bool(false)}}),
       "070161"
       "0d02"
       "07016201"
       "07016102"},
      {"long string size", WireValue::String(std::string(300, 'x')),
       "070161"
       "07fe2c01"},
  };
  // Only as many hex digits as the expected string holds are compared, so the long-string case
  // does not have to spell out its 300 characters in hex.
  for (const auto& c : cases) {
    const std::vector<uint8_t> encoded = EncodeMethodCall("a", c.arguments);
    const std::string hex = ToHex(encoded.data(), encoded.size());
    EXPECT_EQ(hex.substr(0, std::string(c.hex).size()), c.hex) << c.name;
  }
}

// Covers the empty answer, success and error envelopes, and malformed inputs; a malformed
// description is expected to carry the hex of the bytes given.
TEST(WireFormatTest, DescribesAnswers) {
  const struct {
    const char* hex;
    const char* text;
  } cases[] = {
      {"-", "(no answer: not implemented)"},
      {"0007026f6b", "ok: \"ok\""},
      {"0000", "ok: null"},
      {"01070145070178"
       "00",
       "error \"E\": \"x\""},
      {"0107014500"
       "0c00",
       "error \"E\": null ([])"},
      {"000d0107016103ffffffff", "ok: {\"a\": -1}"},
      {"000900", "ok: (0 elements: )"},
      {"0007ff00000001", "(malformed answer: 0007ff00000001)"},
      {"000c05", "(malformed answer: 000c05)"},
      {"00000000", "(malformed answer: 00000000)"},
      {"02", "(malformed answer: 02)"},
      {"000f", "(malformed answer: 000f)"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = Bytes(c.hex);
    EXPECT_EQ(DescribeAnswer(bytes.data(), bytes.size()), c.text) << c.hex;
  }
}

// One leading byte, then a two-byte pair repeated 100000 times to nest values very deeply; the
// reader must stop and report a malformed answer rather than follow every level.
TEST(WireFormatTest, DeepNestingIsBounded) {
  std::vector<uint8_t> bytes = {0};
  for (int i = 0; i < 100000; ++i) {
    bytes.push_back(12);
    bytes.push_back(1);
  }
  bytes.push_back(0);
  EXPECT_EQ(DescribeAnswer(bytes.data(), bytes.size()).rfind("(malformed", 0),
            0u);
}

// Only the first case yields a name. The others give a leading value that is not a string, a short
// input and no bytes at all, and each must give "".
TEST(WireFormatTest, ReadsMethodNames) {
  const struct {
    const char* hex;
    const char* method;
  } cases[] = {{"070176"
                "00",
                "v"},
               {"0301000000", ""},
               {"0705", ""},
               {"-", ""}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = Bytes(c.hex);
    EXPECT_EQ(ReadCallMethod(bytes.data(), bytes.size()), c.method) << c.hex;
  }
}

// The input mixes comment lines, CRLF and LF line ends, an empty list item, a value holding '=', a
// line without '=', "settings." keys and an empty value. Unlike EncodesCalls, the whole encoding
// is compared, not a prefix.
TEST(VpnParamsTest, ParsesTheParameterFile) {
  const WireValue params = ParseVpnParams(
      "# comment\r\nservers = a:1, ,b:2\r\ntoken=t=1\nnot a pair\n"
      "settings.dns=1.1.1.1\nsettings.disableTUN=true\nsettings.n=-12\n"
      "settings.big=12345678901234567890\nsettings.empty=\n");
  const std::vector<uint8_t> encoded = EncodeMethodCall("m", params);
  EXPECT_EQ(ToHex(encoded.data(), encoded.size()),
            "07016d"
            "0d03"
            "0707736572766572730c02"
            "0703613a31"
            "0703623a32"
            "0705746f6b656e"
            "0703743d31"
            "070873657474696e67730d05"
            "0703646e73"
            "0707312e312e312e31"
            "070a64697361626c6554554e"
            "01"
            "07016e"
            "03f4ffffff"
            "0703626967"
            "07143132333435363738393031323334353637383930"
            "0705656d707479"
            "0700");
}

}  // namespace
}  // namespace standin
