// Crash dumps: the process-wide handler that turns an unhandled exception on
// any thread (the host's, the engine's, a plug-in's; a stack overflow too)
// into a minidump in the "crashes" folder of the per-user data folder, keeps
// only the newest few dumps there, and ends the process with the exception
// code as its exit code.
#ifndef RUNNER_CRASH_DUMPS_H_
#define RUNNER_CRASH_DUMPS_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace devozore {

// How many dumps the crashes folder keeps; older ones are deleted after each
// new dump is written.
inline constexpr size_t kKeptCrashDumps = 5;
// How long the faulting thread waits for the dump before it ends the process
// without one (a writer stuck on a lock the crash left held).
inline constexpr uint32_t kCrashDumpWriteLimitMs = 60000;
// The exception code, and so the exit code, of a crash through abort()
// (STATUS_FATAL_APP_EXIT).
inline constexpr uint32_t kAbortExceptionCode = 0x40000015;
// The name of the dump folder inside the per-user data folder.
inline constexpr char kCrashFolderName[] = "crashes";
// The dumps' names in that folder, as a search pattern: whatever else lies
// there is not the handler's.
inline constexpr wchar_t kCrashDumpPattern[] = L"devozore-*.dmp";

struct CrashDumpSettings {
  // Where dumps are written; it and its parent are created when a dump is
  // written, not before.
  std::filesystem::path folder;
  size_t keep = kKeptCrashDumps;
  uint32_t write_limit_ms = kCrashDumpWriteLimitMs;
  // Runs on the writing thread before it writes; null in the product. Tests
  // make it fault or hang to show that the process still ends.
  void (*before_writing)() = nullptr;
};

// Installs the handler for the product: dumps go to
// <local application data>\Devozore\crashes, in the data folder the VPN
// manager uses too (base/data_folder.h), computed here once. Call it once,
// first thing in wWinMain, on the platform thread. Returns false, after one
// line on standard error, when the handler cannot be installed (no local
// application data folder, no dbghelp.dll, no writing thread); the process then
// crashes as it would without it.
bool InstallCrashDumps();

// The same with explicit settings. Only the first successful installation in
// a process takes effect; later calls return false and change nothing.
//
// What happens on a crash: the first faulting thread hands the exception to
// a thread created here beforehand (a thread whose stack overflowed has no
// stack left to write with), which creates the folder, writes
// "devozore-YYYYMMDD-HHMMSS-mmm-PID.dmp" (UTC time, process id: names sort by
// time and do not collide; type MiniDumpNormal: thread stacks, module list,
// the exception; plus a user stream with each module's name, address range
// and build id, runner/module_build_ids.h, gathered here at installation, so
// it lists the modules loaded by then: the program's own, which it imports,
// and the system DLLs they import; a DLL loaded later is in the dump's module
// list without its build id) and deletes the oldest "devozore-*.dmp" files
// beyond `keep`.
// The process then ends with TerminateProcess and the exception code, for
// instance 0xC0000005 for an access violation and 0xC00000FD for a stack
// overflow. abort() in any module that shares the process's C runtime
// (msvcrt.dll), and so std::terminate after an uncaught C++ exception, is
// turned into an exception with kAbortExceptionCode and handled the same way. A
// folder that cannot be written gives no dump (a partial file is removed) and
// the same exit code. A fault on the writing thread, or a second fault on the
// faulting thread, ends the process at once with the first exception's code; a
// fault on another thread meanwhile waits for the dump in progress and ends the
// process the same way.
bool InstallCrashDumps(const CrashDumpSettings& settings);

}  // namespace devozore

#endif  // RUNNER_CRASH_DUMPS_H_
