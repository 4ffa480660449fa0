#include "runner/crash_dumps.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <dbghelp.h>

#include <csignal>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "base/data_folder.h"
#include "base/win/known_folders.h"
#include "base/win/system_library.h"
#include "runner/module_build_ids.h"

namespace devozore {
namespace {

using MiniDumpWriteDumpFn = decltype(MiniDumpWriteDump)*;

constexpr wchar_t kDumpPrefix[] = L"devozore-";
// "devozore-YYYYMMDD-HHMMSS-mmm-PID.dmp" with a ten-digit process id and
// its NUL fit with room to spare.
constexpr size_t kDumpNameCapacity = 64;

// Everything the crash path touches, prepared at installation so that the
// crash path allocates nothing, and never freed, so that a crash while the
// process exits still finds it intact.
struct CrashState {
  CrashState() = default;
  // Runs only when the installation fails half-way.
  ~CrashState() {
    if (crashed != nullptr) CloseHandle(crashed);
    if (written != nullptr) CloseHandle(written);
  }
  CrashState(const CrashState&) = delete;
  CrashState& operator=(const CrashState&) = delete;

  std::wstring data_folder;
  std::wstring folder;
  std::wstring pattern;
  // The folder and a separator, with room behind for a file name; written
  // only by the writing thread.
  std::vector<wchar_t> dump_path;
  std::vector<wchar_t> prune_path;
  size_t folder_length = 0;
  size_t keep = kKeptCrashDumps;
  DWORD write_limit_ms = kCrashDumpWriteLimitMs;
  void (*before_writing)() = nullptr;
  MiniDumpWriteDumpFn write_dump = nullptr;
  // The modules' build ids (runner/module_build_ids.h) and the descriptions
  // that hand them to the writer as a user stream.
  std::vector<uint8_t> module_stream;
  MINIDUMP_USER_STREAM user_stream{};
  MINIDUMP_USER_STREAM_INFORMATION user_streams{};
  HANDLE crashed = nullptr;  // set by the first faulting thread
  HANDLE written = nullptr;  // set by the writing thread when it is done
  DWORD writer_thread_id = 0;
  // The first faulting thread's id; 0 until a thread faults.
  volatile LONG owner = 0;
  // Written by the first faulting thread before `crashed` is set.
  EXCEPTION_POINTERS* exception = nullptr;
  DWORD exit_code = 0;
};

CrashState* state = nullptr;

// Writes `value` as exactly `width` decimal digits at `out`; returns the end.
wchar_t* PutDigits(wchar_t* out, unsigned long value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  }
  return out + width;
}

int DigitCount(unsigned long value) {
  int digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

// Writes "devozore-YYYYMMDD-HHMMSS-mmm-PID.dmp" and its NUL at `out`.
void PutDumpName(wchar_t* out, const SYSTEMTIME& time, DWORD process_id) {
  for (const wchar_t* c = kDumpPrefix; *c != L'\0'; ++c) *out++ = *c;
  out = PutDigits(out, time.wYear, 4);
  out = PutDigits(out, time.wMonth, 2);
  out = PutDigits(out, time.wDay, 2);
  *out++ = L'-';
  out = PutDigits(out, time.wHour, 2);
  out = PutDigits(out, time.wMinute, 2);
  out = PutDigits(out, time.wSecond, 2);
  *out++ = L'-';
  out = PutDigits(out, time.wMilliseconds, 3);
  *out++ = L'-';
  out = PutDigits(out, process_id, DigitCount(process_id));
  for (const wchar_t* c = L".dmp"; *c != L'\0'; ++c) *out++ = *c;
  *out = L'\0';
}

void WriteDump(CrashState& crash) {
  CreateDirectoryW(crash.data_folder.c_str(), nullptr);
  CreateDirectoryW(crash.folder.c_str(), nullptr);
  SYSTEMTIME now;
  GetSystemTime(&now);
  PutDumpName(crash.dump_path.data() + crash.folder_length, now,
              GetCurrentProcessId());
  const HANDLE file =
      CreateFileW(crash.dump_path.data(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  MINIDUMP_EXCEPTION_INFORMATION exception{};
  exception.ThreadId = static_cast<DWORD>(crash.owner);
  exception.ExceptionPointers = crash.exception;
  exception.ClientPointers = FALSE;
  const BOOL written = crash.write_dump(
      GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal,
      &exception, &crash.user_streams, nullptr);
  const BOOL closed = CloseHandle(file);
  if (!written || !closed) DeleteFileW(crash.dump_path.data());
}

// Deletes the oldest dumps (the smallest names) until `keep` remain. Stops
// when a file cannot be deleted, so a locked file cannot make it spin.
void PruneDumps(CrashState& crash) {
  for (;;) {
    size_t count = 0;
    wchar_t oldest[MAX_PATH] = L"";
    WIN32_FIND_DATAW found;
    const HANDLE search =
        FindFirstFileExW(crash.pattern.c_str(), FindExInfoBasic, &found,
                         FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      ++count;
      if (oldest[0] == L'\0' || std::wcscmp(found.cFileName, oldest) < 0) {
        std::wcscpy(oldest, found.cFileName);
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    if (count <= crash.keep) return;
    std::wcscpy(crash.prune_path.data() + crash.folder_length, oldest);
    if (!DeleteFileW(crash.prune_path.data())) return;
  }
}

DWORD WINAPI WriteOnCrash(void* parameter) {
  CrashState& crash = *static_cast<CrashState*>(parameter);
  WaitForSingleObject(crash.crashed, INFINITE);
  if (crash.before_writing != nullptr) crash.before_writing();
  WriteDump(crash);
  PruneDumps(crash);
  SetEvent(crash.written);
  return 0;
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  CrashState& crash = *state;
  const DWORD self = GetCurrentThreadId();
  const LONG owner =
      InterlockedCompareExchange(&crash.owner, static_cast<LONG>(self), 0);
  if (owner == 0) {
    crash.exception = exception;
    crash.exit_code = exception->ExceptionRecord->ExceptionCode;
    SetEvent(crash.crashed);
    WaitForSingleObject(crash.written, crash.write_limit_ms);
  } else if (owner != static_cast<LONG>(self) &&
             self != crash.writer_thread_id) {
    // Another thread is writing a dump already: let it finish.
    WaitForSingleObject(crash.written, crash.write_limit_ms);
  }
  // A fault inside the handler or the writer lands here at once.
  TerminateProcess(GetCurrentProcess(),
                   crash.exit_code != 0
                       ? crash.exit_code
                       : exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

// abort() raises SIGABRT in the C runtime, which would then end the process
// with 3 and no dump; std::terminate (an uncaught C++ exception) ends there
// too. Raising an exception instead hands the crash to the filter, with
// STATUS_FATAL_APP_EXIT as its code.
void RaiseOnAbort(int) {
  RaiseException(kAbortExceptionCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

bool TurnedOff(const char* what, DWORD error) {
  std::fprintf(stderr, "Crash dumps are off: %s (error %lu)\n", what,
               static_cast<unsigned long>(error));
  std::fflush(stderr);
  return false;
}

std::vector<wchar_t> FolderWithRoom(const std::wstring& folder, size_t room) {
  std::vector<wchar_t> path(folder.begin(), folder.end());
  path.push_back(L'\\');
  path.resize(path.size() + room, L'\0');
  return path;
}

}  // namespace

bool InstallCrashDumps() {
  const std::filesystem::path data_folder = DataFolderIn(LocalAppDataFolder());
  if (data_folder.empty()) {
    return TurnedOff("no local application data folder", ERROR_PATH_NOT_FOUND);
  }
  CrashDumpSettings settings;
  settings.folder = data_folder / kCrashFolderName;
  return InstallCrashDumps(settings);
}

bool InstallCrashDumps(const CrashDumpSettings& settings) {
  if (state != nullptr) return false;
  const HMODULE dbghelp = LoadSystemLibrary(L"dbghelp.dll");
  if (dbghelp == nullptr) {
    return TurnedOff("dbghelp.dll cannot be loaded", GetLastError());
  }
  auto crash = std::make_unique<CrashState>();
  crash->write_dump = DEVOZORE_FIND_FUNCTION(dbghelp, MiniDumpWriteDump);
  if (crash->write_dump == nullptr) {
    return TurnedOff("dbghelp.dll has no MiniDumpWriteDump", GetLastError());
  }
  crash->data_folder = settings.folder.parent_path().wstring();
  crash->folder = settings.folder.wstring();
  crash->pattern = (settings.folder / kCrashDumpPattern).wstring();
  crash->folder_length = crash->folder.size() + 1;
  crash->dump_path = FolderWithRoom(crash->folder, kDumpNameCapacity);
  crash->prune_path = FolderWithRoom(crash->folder, MAX_PATH);
  crash->keep = settings.keep;
  crash->write_limit_ms = settings.write_limit_ms;
  crash->before_writing = settings.before_writing;
  crash->module_stream = LoadedModulesStream();
  crash->user_stream.Type = kModuleStreamType;
  crash->user_stream.BufferSize =
      static_cast<ULONG>(crash->module_stream.size());
  crash->user_stream.Buffer = crash->module_stream.data();
  crash->user_streams.UserStreamCount = 1;
  crash->user_streams.UserStreamArray = &crash->user_stream;
  crash->crashed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  crash->written = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (crash->crashed == nullptr || crash->written == nullptr) {
    return TurnedOff("its events cannot be created", GetLastError());
  }
  // The writing thread waits for the whole life of the process; its handle
  // is not needed.
  const HANDLE writer = CreateThread(nullptr, 0, WriteOnCrash, crash.get(), 0,
                                     &crash->writer_thread_id);
  if (writer == nullptr) {
    return TurnedOff("its writing thread cannot be started", GetLastError());
  }
  CloseHandle(writer);
  state = crash.release();
  SetUnhandledExceptionFilter(OnUnhandledException);
  std::signal(SIGABRT, RaiseOnAbort);
  return true;
}

}  // namespace devozore
