// VpnSystemWin: the Windows edge of the VPN control. Each operation of the
// VpnSystem seam is the plain Win32 call sequence (WinHTTP, the Service
// Control Manager, the TCP tables, ShellExecuteExW, the known folders), with
// every handle held by a small owner from the moment it is returned, so that
// handles are closed in reverse order on every path. It decides nothing:
// failures come back as data for the logic in VpnManager.
#ifndef VPN_VPN_SYSTEM_WIN_H_
#define VPN_VPN_SYSTEM_WIN_H_

#include "vpn/vpn_system.h"

namespace devozore {

// Stateless; every operation may run on any thread, concurrently with the
// others.
class VpnSystemWin : public VpnSystem {
 public:
  // WinHttpOpen, WinHttpConnect, WinHttpOpenRequest ("POST", no TLS),
  // WinHttpSendRequest, WinHttpReceiveResponse and the numeric status. The
  // request's limits are set on the request handle (WinHttpSetTimeouts for
  // connect, send and receive, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT for the
  // reply head), and redirects, automatic authentication and cookies are
  // turned off (WINHTTP_OPTION_DISABLE_FEATURE), so a 3xx or 401 answer is
  // the outcome; when WinHTTP refuses any of these the call fails at
  // kOpenRequest. A
  // body longer than 4 GiB - 1 fails at kSend: its length has no 32-bit form.
  // WinHTTP comes from the system folder only (winhttp_functions.h); when it
  // cannot be loaded from there the call fails at kOpenSession.
  HttpOutcome PostHttp(const HttpPost& request) const override;
  // OpenSCManagerW (connect), OpenServiceW (SERVICE_QUERY_STATUS),
  // QueryServiceStatusEx (SC_STATUS_PROCESS_INFO), with the process id.
  ServiceStatusOutcome ReadServiceStatus(
      const std::wstring& name) const override;
  // OpenSCManagerW (connect), OpenServiceW (SERVICE_QUERY_CONFIG),
  // QueryServiceConfigW once for the size and once into a buffer of that
  // size (at most 64 KiB; a registration that grows between the two calls
  // is read again, at most three times in all).
  ServiceConfigOutcome ReadServiceConfig(
      const std::wstring& name) const override;
  // OpenSCManagerW (connect), OpenServiceW (SERVICE_START), StartServiceW
  // without arguments.
  ServiceStartOutcome StartServiceProgram(
      const std::wstring& name) const override;
  // GetExtendedTcpTable (TCP_TABLE_OWNER_PID_LISTENER, AF_INET then
  // AF_INET6) from iphlpapi.dll, bound from the system folder only. A table
  // is read again when it grew between the size query and the read, three
  // times at most; one over 16 MiB is not read. Not read, with the error,
  // when the library, the function or the IPv4 table is missing.
  TcpListenersOutcome ReadTcpListeners() const override;
  // std::filesystem::status, following links.
  bool PathExists(const std::filesystem::path& path) const override;
  // std::filesystem::create_directories; an existing folder is success.
  bool CreateFolders(const std::filesystem::path& folder) const override;
  // GetModuleFileNameW into MAX_PATH units; 0 or 260 give the empty path.
  std::filesystem::path ExecutablePath() const override;
  // base/win/known_folders.h's LocalAppDataFolder.
  std::filesystem::path LocalAppDataFolder() const override;
  // base/win/known_folders.h's ProgramFilesFolder.
  std::filesystem::path ProgramFilesFolder() const override;
  // GetSystemDirectoryW.
  std::filesystem::path SystemFolder() const override;
  // ShellExecuteExW with "runas" and SEE_MASK_NOCLOSEPROCESS, then
  // WaitForSingleObject(INFINITE) and GetExitCodeProcess. The calling thread
  // gets a single-threaded COM apartment for the launch when it has none, as
  // the shell asks of ShellExecuteExW's callers. A launch that succeeds
  // without a process handle (the shell handed the work to a process it
  // keeps) cannot be waited for and is reported as not launched, with
  // ERROR_INVALID_HANDLE (6).
  LaunchOutcome RunElevatedAndWait(const ElevatedLaunch& launch) const override;
  // std::chrono::steady_clock and std::this_thread::sleep_until.
  Clock::time_point Now() const override;
  void SleepUntil(Clock::time_point deadline) const override;
  // OutputDebugStringA; text after an embedded NUL byte is not written.
  void DebugOutput(const std::string& text) const override;
};

}  // namespace devozore

#endif  // VPN_VPN_SYSTEM_WIN_H_
