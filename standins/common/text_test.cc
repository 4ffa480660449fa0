/*
 * Tests the conversions in both directions, including a character outside the BMP that UTF-16
 * stores as a surrogate pair, replacement of invalid input on each side, and that Trim drops only
 * the characters it is given.
 */
#include "standins/common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace standin {
namespace {

TEST(TextConvertTest, ConvertsBothWays) {
  const struct {
    const char* name;
    std::string utf8;
    std::wstring wide;
  } kCases[] = {
      {"empty", "", L""},
      {"ascii", "C:\\data\\app.so", L"C:\\data\\app.so"},
      {"two and three bytes", "\xc3\xa9\xe2\x82\xac", L"\u00e9\u20ac"},
      {"outside the BMP", "\xf0\x9f\x98\x80", L"\xd83d\xde00"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ToWide(c.utf8), c.wide) << c.name;
    EXPECT_EQ(ToUtf8(c.wide), c.utf8) << c.name;
  }
}

TEST(TextConvertTest, InvalidInputBecomesReplacementCharacters) {
  // A lone 0xff byte is not UTF-8 and becomes U+FFFD; a lone high surrogate becomes U+FFFD encoded
  // as three UTF-8 bytes.
  EXPECT_EQ(ToWide("a\xff"), L"a\xfffd");
  EXPECT_EQ(ToUtf8(std::wstring(L"a\xd800")), "a\xef\xbf\xbd");
}

TEST(TrimTest, DropsOnlyTheGivenCharactersAtBothEnds) {
  const struct {
    std::string in;
    const char* spaces;
    std::string out;
  } kCases[] = {
      {"", " \t", ""},
      {" \t ", " \t", ""},
      {"\tkey = value ", " \t", "key = value"},
      {"value\r", " \t", "value\r"},
      {"value\r\n", " \t\r\n", "value"},
      {"a", " ", "a"},
  };
  for (const auto& c : kCases) {
    // Input is the case label; "value\r" keeps its carriage return because "\r" is not among the
    // given characters.
    EXPECT_EQ(Trim(c.in, c.spaces), c.out) << c.in;
  }
}

}  // namespace
}  // namespace standin
