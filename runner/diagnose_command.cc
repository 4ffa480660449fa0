#include "runner/diagnose_command.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/win/scoped_handles.h"
#include "runner/diagnosis.h"
#include "runner/diagnosis_reading.h"
#include "runner/diagnosis_system_win.h"

namespace devozore {
namespace {

bool WriteAll(HANDLE handle, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    DWORD count = 0;
    const DWORD chunk =
        static_cast<DWORD>(std::min<size_t>(bytes.size() - written, 1 << 20));
    if (!WriteFile(handle, bytes.data() + written, chunk, &count, nullptr) ||
        count == 0) {
      return false;
    }
    written += count;
  }
  return true;
}

// A console takes UTF-16, so that every path shows as it is; a file or a
// pipe gets the UTF-8 bytes.
bool WriteTo(HANDLE handle, const std::string& text) {
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode)) return WriteAll(handle, text);
  std::wstring wide(text.size(), L'\0');
  wide.resize(static_cast<size_t>(MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
      static_cast<int>(wide.size()))));
  DWORD count = 0;
  return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()),
                       &count, nullptr) &&
         count == wide.size();
}

bool WriteToStandardOutput(const std::string& text) {
  const HANDLE given = GetStdHandle(STD_OUTPUT_HANDLE);
  if (given != nullptr && given != INVALID_HANDLE_VALUE) {
    return WriteTo(given, text);
  }
  // A GUI program started from a console is given no handles; the process
  // entry attached it to its parent's console.
  const HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return false;
  const KernelHandle owned(console);
  return WriteTo(console, text);
}

bool WriteToFile(const std::string& file, const std::string& text) {
  const HANDLE handle =
      CreateFileW(std::filesystem::u8path(file).c_str(), GENERIC_WRITE, 0,
                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const KernelHandle owned(handle);
  return WriteAll(handle, text);
}

}  // namespace

int DiagnoseAndReport(const std::optional<std::string>& file) {
  const DiagnosisReading reading(std::make_shared<DiagnosisSystemWin>());
  const bool all_read = reading.WaitForAll();
  const Report report = Diagnose(reading.Facts());
  const std::string text = FormatReport(report);
  int exit_code = report.exit_code;
  const bool written =
      file ? WriteToFile(*file, text) : WriteToStandardOutput(text);
  if (!written) {
    const DWORD error = GetLastError();
    std::fprintf(stderr,
                 "devozore: the report could not be written%s%s (error %lu)\n",
                 file ? " to " : "", file ? file->c_str() : "",
                 static_cast<unsigned long>(error));
    std::fflush(stderr);
    exit_code = 2;
  }
  if (!all_read) {
    // A read still runs (the Service Control Manager hangs, say) on a thread
    // that may not be left behind unjoined, and may never end. The report is
    // out and the process has nothing more to do: it ends here, with the
    // thread, without running what a normal exit would run on this
    // thread's behalf (which could wait for that thread).
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
  }
  return exit_code;
}

}  // namespace devozore
