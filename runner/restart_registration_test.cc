/*
 * Replaces RegisterApplicationRestart with a recorder to check the arguments and flags passed on,
 * then registers the test process with the real function.
 */
#include "runner/restart_registration.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace devozore {
namespace {

// What the last registration was given: the command line (nullopt for
// null) and the flags.
std::optional<std::wstring> registered_arguments;
DWORD registered_flags = 0;
int registrations = 0;

// Returns E_INVALIDARG, a failure, so the test can tell that the result is passed through
// unchanged.
HRESULT WINAPI RecordRegistration(PCWSTR arguments, DWORD flags) {
  ++registrations;
  registered_arguments =
      arguments ? std::optional<std::wstring>(arguments) : std::nullopt;
  registered_flags = flags;
  return E_INVALIDARG;
}

TEST(RestartRegistrationTest, RegistersTheArgumentsOfThisLaunch) {
  struct Case {
    const wchar_t* command_line;
    std::optional<std::wstring> arguments;
  };
  const Case cases[] = {
      {L"\"C:\\Program Files\\Devozore\\devozore.exe\" --hidden", L"--hidden"},
      {L"devozore.exe --driver=5000 \"a b\"", L"--driver=5000 \"a b\""},
      {L"\"C:\\Program Files\\Devozore\\devozore.exe\"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Reset for each case so that every registration is counted on its own. The arguments arrive
    // as written, quotes included, and a bare program name gives null.
    registrations = 0;
    // The registration's result is passed on.
    EXPECT_EQ(RegisterForRestartAfterUpdate(c.command_line, RecordRegistration),
              E_INVALIDARG);
    EXPECT_EQ(registrations, 1);
    EXPECT_EQ(registered_arguments, c.arguments);
    EXPECT_EQ(registered_flags,
              static_cast<DWORD>(RESTART_NO_CRASH | RESTART_NO_HANG |
                                 RESTART_NO_REBOOT));
  }
}

TEST(RestartRegistrationTest, TheSystemTakesTheRegistration) {
  // Registers this test process itself, using its own command line.
  EXPECT_EQ(RegisterForRestartAfterUpdate(GetCommandLineW()), S_OK);
}

}  // namespace
}  // namespace devozore
