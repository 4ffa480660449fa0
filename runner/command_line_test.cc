/*
 * Table tests for ParseLaunchOptions and ArgumentsAfterProgramName: each case runs on its own, and
 * a failure prints that case's arguments, or its command line as UTF-8, so the failing row can be
 * found.
 */
#include "runner/command_line.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "base/utf8_text.h"

namespace devozore {
namespace {

TEST(LaunchOptionsTest, WholeArgumentsAnywhereInTheList) {
  struct Case {
    std::vector<std::string> arguments;
    bool hidden;
    bool quit;
  };
  // The parser only records flags: --quit with --hidden sets both, and which one wins is left to
  // the caller.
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
    // None of these arguments is --diagnose or --diagnose=..., so diagnose must stay off.
    EXPECT_FALSE(options.diagnose) << testing::PrintToString(c.arguments);
  }
}

TEST(LaunchOptionsTest, DiagnoseToTheConsoleOrToAFile) {
  struct Case {
    std::vector<std::string> arguments;
    bool diagnose;
    std::optional<std::string> file;
  };
  // Only exact matches count. A bare --diagnose clears an earlier file, and a later --diagnose=b
  // sets it again. Near misses such as --diagnosee or a trailing blank turn nothing on.
  const Case cases[] = {
      {{"--diagnose"}, true, std::nullopt},
      {{"--quit", "--diagnose=C:\\réport 1.txt"}, true, "C:\\réport 1.txt"},
      // An empty name is kept: no file can be written under it.
      {{"--diagnose="}, true, ""},
      {{"--diagnose=a", "--diagnose"}, true, std::nullopt},
      {{"--diagnose", "--diagnose=b"}, true, "b"},
      {{"--Diagnose", "--diagnosee", "--diagnose ", "-diagnose=a"},
       false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const LaunchOptions options = ParseLaunchOptions(c.arguments);
    EXPECT_EQ(options.diagnose, c.diagnose)
        << testing::PrintToString(c.arguments);
    EXPECT_EQ(options.diagnose_file, c.file)
        << testing::PrintToString(c.arguments);
  }
}

TEST(ArgumentsAfterProgramNameTest, SplitsOffTheProgramNameAsWindowsDoes) {
  struct Case {
    const wchar_t* command_line;
    std::wstring expected;
  };
  // The program name ends at its closing quote or its first blank, then every following space and
  // tab is skipped; the rest comes back untouched.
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
    // A null command line cannot be converted for the message, so the word null stands for it.
    EXPECT_EQ(ArgumentsAfterProgramName(c.command_line), c.expected)
        << (c.command_line ? Utf16ToUtf8(c.command_line) : "null");
  }
}

}  // namespace
}  // namespace devozore
