// DiagnosisSystemWin: the Windows reads of "--diagnose", one a check, each
// the plain call sequence with every handle owned from the moment it is
// returned. The service, the listeners and the known folders come through
// the VPN's own edge (VpnSystemWin), so the report reads them as the
// program does. It decides nothing: what it finds goes back as the facts
// of runner/diagnosis.h.
#ifndef RUNNER_DIAGNOSIS_SYSTEM_WIN_H_
#define RUNNER_DIAGNOSIS_SYSTEM_WIN_H_

#include "runner/diagnosis_reading.h"
#include "vpn/vpn_system_win.h"

namespace devozore {

// Stateless; every read may run on any thread, concurrently with the others.
class DiagnosisSystemWin : public DiagnosisSystem {
 public:
  // GetModuleFileNameW (VpnSystemWin::ExecutablePath).
  std::filesystem::path ExecutablePath() const override;
  // The program's RT_VERSION resource; RtlGetVersion (ntdll.dll, loaded in
  // every process) and the update revision "UBR" under
  // HKLM\Software\Microsoft\Windows NT\CurrentVersion; IsWow64Process2 where
  // kernel32 has it, else GetNativeSystemInfo, for the machine.
  VersionFacts ReadVersion() const override;
  // FOLDERID_ProgramFilesX64 and HKLM\Software\Devozore "Program", the path
  // that the installer records (the 64-bit view: this is a 64-bit process).
  InstallationFacts ReadInstallation() const override;
  // std::filesystem::status of each entry, following links.
  FilesFacts ReadFiles(
      const std::filesystem::path& program_folder) const override;
  // WinVerifyTrust (WINTRUST_ACTION_GENERIC_VERIFY_V2, no user interface,
  // no revocation check and no URL retrieval, so nothing is fetched from
  // the network) from wintrust.dll, bound from the system folder only.
  SignatureFacts ReadSignatures(
      const std::filesystem::path& program_folder) const override;
  ServiceRegistrationFacts ReadServiceRegistration() const override;
  ServiceStateFacts ReadServiceState() const override;
  // GetExtendedTcpTable, and QueryFullProcessImageNameW for each owner
  // (OpenProcess with PROCESS_QUERY_LIMITED_INFORMATION).
  ListenerFacts ReadListeners() const override;
  // A non-blocking connect to 127.0.0.1:5431 and select() within `limit`;
  // SYN retransmissions off where Windows offers it, so that a refused
  // connection is told at once rather than after the retries.
  ConnectFacts TryConnect(std::chrono::milliseconds limit) const override;
  // Creates the data folder when it is missing (only that folder), writes
  // and deletes "diagnose-<process id>.tmp" there, and removes the folder
  // again when it made it.
  DataFolderFacts TryDataFolder() const override;
  // GetFileAttributesExW of the log file; the file is not opened.
  LogFileFacts ReadLogFile() const override;
  // FindFirstFileExW over the dumps, and the first 64 MiB of the newest
  // (the greatest name: the names sort by time) for its exception.
  CrashDumpFacts ReadCrashDumps() const override;
  // The value "Devozore" under HKLM and HKCU
  // Software\Microsoft\Windows\CurrentVersion\Run.
  SignInFacts ReadSignInStart() const override;
  // RunningInstanceProcessId and InstanceClaimHeld (single_instance.h),
  // and the instance's program.
  InstanceFacts ReadRunningInstance() const override;

 private:
  VpnSystemWin vpn_;
};

}  // namespace devozore

#endif  // RUNNER_DIAGNOSIS_SYSTEM_WIN_H_
