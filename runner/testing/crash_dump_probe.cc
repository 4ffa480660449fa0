// A program that installs the crash handler with a folder of the caller's
// choice and then raises an exception of its own (code 0xE0000042, so the
// exit code tells whose exception ended the process), for tests of what
// happens when the writing itself goes wrong.
//
//   crash_dump_probe FOLDER plain         the dump is written as usual
//   crash_dump_probe FOLDER writer-faults the writing thread faults first
//   crash_dump_probe FOLDER writer-hangs  the writing thread never returns;
//                                         the handler waits 1 s for it
//
// Exits 2 on a usage error, 3 when the handler cannot be installed.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runner/crash_dumps.h"

namespace {

constexpr DWORD kProbeException = 0xE0000042;

// A write to address 0 that the compiler cannot see coming.
void Fault() {
  volatile uintptr_t nowhere = 0;
  *reinterpret_cast<volatile int*>(nowhere) = 1;
}

void Hang() { Sleep(INFINITE); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: crash_dump_probe FOLDER MODE\n");
    return 2;
  }
  devozore::CrashDumpSettings settings;
  settings.folder = argv[1];
  const char* mode = argv[2];
  if (std::strcmp(mode, "writer-faults") == 0) {
    settings.before_writing = Fault;
  } else if (std::strcmp(mode, "writer-hangs") == 0) {
    settings.before_writing = Hang;
    settings.write_limit_ms = 1000;
  } else if (std::strcmp(mode, "plain") != 0) {
    std::fprintf(stderr, "crash_dump_probe: unknown mode %s\n", mode);
    return 2;
  }
  if (!devozore::InstallCrashDumps(settings)) return 3;
  RaiseException(kProbeException, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  return 0;
}
