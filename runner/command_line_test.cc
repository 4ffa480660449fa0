#include "runner/command_line.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace devozore {
namespace {

TEST(WideToUtf8Test, ConvertsOrGivesEmpty) {
  struct Case {
    const char* name;
    const wchar_t* input;
    std::string expected;
  };
  const wchar_t unpaired_high[] = {L'a', 0xD800, L'b', 0};
  const wchar_t unpaired_low[] = {0xDC00, 0};
  const Case cases[] = {
      {"null", nullptr, ""},
      {"empty", L"", ""},
      {"ascii", L"C:\\A\\app.exe", "C:\\A\\app.exe"},
      {"two-byte", L"J\u00f6rg", "J\xc3\xb6rg"},
      {"three-byte", L"\u4e2d", "\xe4\xb8\xad"},
      {"surrogate pair", L"\U0001F600", "\xf0\x9f\x98\x80"},
      {"unpaired high surrogate", unpaired_high, ""},
      {"unpaired low surrogate", unpaired_low, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WideToUtf8(c.input), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace devozore
