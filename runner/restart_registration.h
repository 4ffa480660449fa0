// Restart after an installer update: Windows Installer closes a running
// program through the Restart Manager before it replaces its files, and
// starts again, with the arguments it registered, a program that registered
// for restart. Window thread, at start-up.
#ifndef RUNNER_RESTART_REGISTRATION_H_
#define RUNNER_RESTART_REGISTRATION_H_

#include <windows.h>

namespace devozore {

// Restart only after an update closed the program: not after a crash, a
// hang or a reboot.
inline constexpr DWORD kRestartFlags =
    RESTART_NO_CRASH | RESTART_NO_HANG | RESTART_NO_REBOOT;

// The signature of RegisterApplicationRestart, which tests replace.
using RegisterRestartFunction = HRESULT(WINAPI*)(PCWSTR, DWORD);

// Registers this process for restart with the arguments of this launch (the
// part of `command_line` after the program name, as written; null when
// there is none) and kRestartFlags. Returns the registration's result: the
// program runs on without it when it fails (for instance E_INVALIDARG for
// arguments longer than Windows takes, RESTART_MAX_CMD_LINE characters).
HRESULT RegisterForRestartAfterUpdate(
    const wchar_t* command_line,
    RegisterRestartFunction register_restart = &RegisterApplicationRestart);

}  // namespace devozore

#endif  // RUNNER_RESTART_REGISTRATION_H_
