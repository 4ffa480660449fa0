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

TEST(LaunchOptionsTest, WholeArgumentsAnywhereInTheList) {
  struct Case {
    std::vector<std::string> arguments;
    bool hidden;
    bool quit;
  };
  const Case cases[] = {
      {{}, false, false},
      {{"--hidden"}, true, false},
      {{"--driver=5000", "--quit"}, false, true},
      {{"--quit", "--hidden"}, true, true},
      // Only the whole argument counts.
      {{"--hidden=1", "--Quit", "-quit", "--quit "}, false, false},
  };
  for (const Case& c : cases) {
    const LaunchOptions options = ParseLaunchOptions(c.arguments);
    EXPECT_EQ(options.hidden, c.hidden) << testing::PrintToString(c.arguments);
    EXPECT_EQ(options.quit, c.quit) << testing::PrintToString(c.arguments);
  }
}

TEST(ArgumentsAfterProgramNameTest, SplitsOffTheProgramNameAsWindowsDoes) {
  struct Case {
    const wchar_t* command_line;
    std::wstring expected;
  };
  const Case cases[] = {
      {nullptr, L""},
      {L"", L""},
      {L"devozore.exe", L""},
      {L"devozore.exe   ", L""},
      {L"devozore.exe --hidden", L"--hidden"},
      {L"devozore.exe\t \t--hidden  --driver=1", L"--hidden  --driver=1"},
      {L"\"C:\\Program Files\\Devozore\\devozore.exe\" --hidden", L"--hidden"},
      // The quoted name ends at its closing quote, whatever follows.
      {L"\"C:\\a b\\devozore.exe\"--hidden", L"--hidden"},
      {L"\"C:\\a b\\devozore.exe", L""},
      // The arguments stay as written, quotes and all.
      {L"devozore.exe \"a b\" c\\\"d", L"\"a b\" c\\\"d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ArgumentsAfterProgramName(c.command_line), c.expected)
        << (c.command_line ? WideToUtf8(c.command_line) : "null");
  }
}

}  // namespace
}  // namespace devozore
