#include "runner/restart_registration.h"

#include <string>

#include "runner/command_line.h"

namespace devozore {

HRESULT RegisterForRestartAfterUpdate(
    const wchar_t* command_line, RegisterRestartFunction register_restart) {
  const std::wstring arguments = ArgumentsAfterProgramName(command_line);
  // No arguments: restarted as a plain launch.
  return register_restart(arguments.empty() ? nullptr : arguments.c_str(),
                          kRestartFlags);
}

}  // namespace devozore
