/*
 * Checks the oracle against strict JSON: which texts it accepts, and how it decodes escapes and
 * keeps member order.
 */
#include "vpn/testing/json_oracle.h"

#include <gtest/gtest.h>

#include <string>

namespace devozore {
namespace {

TEST(JsonOracleTest, RejectsWhatStrictJsonRejects) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {R"({"a":"b","c":true})", true},
      {R"({"a":"\u0001\n"})", true},
      {"{\"a\":\"\x01\"}", false},          // raw control byte
      {"{\"a\":\"\xC3\"}", false},          // truncated UTF-8
      {"{\"a\":\"\xED\xA0\x80\"}", false},  // encoded surrogate
      {R"({"a":"\x"})", false},             // unknown escape
      {R"({"a":"\uD800"})", false},         // unpaired surrogate escape
      {R"({"a":"b",})", false},
      {R"({"a":"b"}x)", false},
      {R"({"a":"b","a":"c"})", false},
      {R"({"a":1})", false},  // values are strings or booleans only
      {R"(["a"])", false},
  };
  for (const auto& c : cases) {
    // Streaming the text names the failing case in the test output.
    EXPECT_EQ(ParseFlatJsonObject(c.text).has_value(), c.valid) << c.text;
  }
}

TEST(JsonOracleTest, DecodesMembersInOrder) {
  // The expected value has 9 bytes: the string marker, a, quote, backslash, NUL, then the four
  // UTF-8 bytes of the surrogate pair. The explicit length keeps the NUL from ending the string.
  EXPECT_EQ(ParseFlatJsonObject(R"({"z":"a\"\\\u0000\uD83D\uDE00","b":false})"),
            (JsonMembers{{"z", std::string("\"a\"\\\0\xF0\x9F\x98\x80", 9)},
                         {"b", "false"}}));
}

}  // namespace
}  // namespace devozore
