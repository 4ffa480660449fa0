#include "base/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace devozore {
namespace {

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
      {"\xC2\x80", true},               // U+0080, the first of two bytes
      {"\xE0\xA0\x80", true},           // U+0800, the first of three bytes
      {"\xF0\x90\x80\x80", true},       // U+10000, the first of four bytes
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
      {"\xF8\x90\x80\x80", false},      // F8 is no four-byte lead
      {"\xFF", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
  }
}

TEST(Utf8TextTest, Utf16ToUtf8RefusesUnpairedSurrogates) {
  const struct {
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {u"C:\\Users\\u", "C:\\Users\\u"},
      {u"J\u00FCrgen \u20AC", "J\xC3\xBCrgen \xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\uFFFF", "\xEF\xBF\xBF"},
      // Each boundary between output lengths: the last code point of one
      // length, then the first of the next.
      {u"\u007F\u0080", "\x7F\xC2\x80"},
      {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
      {u"\uFFFF\U00010000", "\xEF\xBF\xBF\xF0\x90\x80\x80"},
      {std::u16string(u"a\xD800", 2), ""},       // high at the end
      {std::u16string(u"\xD800x", 2), ""},       // high before non-low
      {std::u16string(u"\xDC00\xD800", 2), ""},  // reversed pair
      {std::u16string(u"ok\xDFFF", 3), ""},      // lone low
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.text), c.utf8);
  }
}

#ifdef _WIN32
TEST(Utf8TextTest, WideTextConvertsOrGivesEmpty) {
  struct Case {
    const char* name;
    std::wstring_view input;
    std::string expected;
  };
  const wchar_t unpaired_high[] = {L'a', 0xD800, L'b', 0};
  const wchar_t unpaired_low[] = {0xDC00, 0};
  const Case cases[] = {
      {"none", std::wstring_view(), ""},
      {"empty", L"", ""},
      {"ascii", L"C:\\A\\app.exe", "C:\\A\\app.exe"},
      {"two-byte", L"J\u00f6rg", "J\xc3\xb6rg"},
      {"three-byte", L"\u4e2d", "\xe4\xb8\xad"},
      {"surrogate pair", L"\U0001F600", "\xf0\x9f\x98\x80"},
      {"unpaired high surrogate", unpaired_high, ""},
      {"unpaired low surrogate", unpaired_low, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.input), c.expected) << c.name;
  }
}
#endif

}  // namespace
}  // namespace devozore
