// The service supervisor: VpnManager's Setup, IsServiceRunning, InstallService
// and WaitForServiceRunning live in service_supervisor.cc. This header holds
// the one piece they share with tests: how the install script is launched.
#ifndef VPN_SERVICE_SUPERVISOR_H_
#define VPN_SERVICE_SUPERVISOR_H_

#include <filesystem>

#include "vpn/vpn_system.h"

namespace devozore {

// The elevated, hidden launch of `script` through `system_folder`\cmd.exe with
// the parameters /c ""<script>"": cmd strips the outer pair of quotes and
// keeps the inner ones, so a script path holding blanks or "&" stays one
// word. `system_folder` must not be empty, so that cmd.exe is never looked up
// along the search path.
ElevatedLaunch MakeInstallLaunch(const std::filesystem::path& system_folder,
                                 const std::filesystem::path& script,
                                 const std::filesystem::path& working_folder);

}  // namespace devozore

#endif  // VPN_SERVICE_SUPERVISOR_H_
