/*
 * Table tests for IsValidUtf8 and Utf16ToUtf8. They cover well-formed text, truncated and overlong
 * forms, encoded surrogates, values past U+10FFFF and unpaired UTF-16 surrogates.
 */
#include "vpn/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace devozore {
namespace {

// An embedded NUL and U+FFFF count as valid, while encoded surrogates from U+D800 to U+DFFF and
// anything above U+10FFFF do not.
TEST(Utf8TextTest, IsValidUtf8) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {std::string("a\0b", 3), true},
      {"\xC3\xA9", true},               // U+00E9
      {"\xE2\x82\xAC", true},           // U+20AC
      {"\xF0\x9F\x98\x80", true},       // U+1F600
      {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
      {"\xEF\xBF\xBF", true},           // U+FFFF
      {"\x80", false},                  // stray continuation
      {"\xC3", false},                  // truncated
      {"\xE2\x82", false},              // truncated
      {"\xC3(", false},                 // bad continuation
      {"\xC0\xAF", false},              // overlong "/"
      {"\xE0\x80\xAF", false},          // overlong
      {"\xF0\x80\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},          // U+D800
      {"\xED\xBF\xBF", false},          // U+DFFF
      {"\xF4\x90\x80\x80", false},      // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},  // five-byte form
      {"\xFF", false},
  };
  for (const auto& c : cases) {
    // PrintToString escapes the bytes, so a failing case shows its raw input readably.
    EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
  }
}

// Any unpaired surrogate empties the whole result rather than dropping the bad unit, so "a"
// followed by a lone high surrogate gives "", not "a".
TEST(Utf8TextTest, Utf16ToUtf8RefusesUnpairedSurrogates) {
  const struct {
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {u"C:\\Users\\u", "C:\\Users\\u"},
      {u"J\u00FCrgen \u20AC", "J\xC3\xBCrgen \xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\uFFFF", "\xEF\xBF\xBF"},
      {std::u16string(u"a\xD800", 2), ""},       // high at the end
      {std::u16string(u"\xD800x", 2), ""},       // high before non-low
      {std::u16string(u"\xDC00\xD800", 2), ""},  // reversed pair
      {std::u16string(u"ok\xDFFF", 3), ""},      // lone low
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.text), c.utf8);
  }
}

}  // namespace
}  // namespace devozore
