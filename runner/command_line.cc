/*
 * Implements the launch's command-line helpers, which share no state: opening a console for
 * diagnostic output, splitting the process's UTF-16 command line into UTF-8 arguments, reading
 * launch flags from such a list, and cutting the program name off the raw unsplit text.
 * CollectCommandLineArgs yields its list in the form ParseLaunchOptions takes.
 */
#include "runner/command_line.h"

#include <windows.h>
// After windows.h, which they build on.
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string_view>

#include "base/utf8_text.h"
#include "base/win/scoped_handles.h"
#include "ui/engine_api.h"

namespace devozore {

void OpenDiagnosticConsole() {
  // AllocConsole fails when the process already has a console, so an existing console and its
  // streams are left alone.
  if (AllocConsole() == 0) return;
  FILE* unused = nullptr;
  if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) {
    _dup2(_fileno(stdout), 1);
  }
  if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) {
    _dup2(_fileno(stdout), 2);
  }
  std::ios::sync_with_stdio();
  UiDesktopResyncOutputStreams();
}

std::vector<std::string> CollectCommandLineArgs() {
  int argc = 0;
  const LocalMemory<wchar_t*[]> argv(
      CommandLineToArgvW(GetCommandLineW(), &argc));
  if (argv == nullptr) return {};
  std::vector<std::string> arguments;
  // Starts at 1 because argv[0] is the program name.
  for (int i = 1; i < argc; ++i) arguments.push_back(Utf16ToUtf8(argv[i]));
  return arguments;
}

LaunchOptions ParseLaunchOptions(const std::vector<std::string>& arguments) {
  LaunchOptions options;
  for (const std::string& argument : arguments) {
    if (argument == "--hidden") options.hidden = true;
    if (argument == "--quit") options.quit = true;
    constexpr std::string_view kDiagnose = "--diagnose";
    if (argument == kDiagnose) {
      options.diagnose = true;
      // A bare --diagnose after --diagnose=FILE drops the file, so the last of them counts.
      options.diagnose_file.reset();
    } else if (argument.size() > kDiagnose.size() &&
               argument.compare(0, kDiagnose.size() + 1, "--diagnose=") == 0) {
      options.diagnose = true;
      options.diagnose_file = argument.substr(kDiagnose.size() + 1);
    }
  }
  return options;
}

std::wstring ArgumentsAfterProgramName(const wchar_t* command_line) {
  if (command_line == nullptr) return std::wstring();
  const std::wstring_view text(command_line);
  size_t at = 0;
  if (!text.empty() && text[0] == L'"') {
    const size_t closing = text.find(L'"', 1);
    // Without a closing quote the whole line is the name and nothing follows it.
    at = closing == std::wstring_view::npos ? text.size() : closing + 1;
  } else {
    at = std::min(text.find_first_of(L" \t"), text.size());
  }
  // Both searches return npos when nothing is found. Clamping npos to the size turns it into an
  // empty result, as for "devozore.exe   ".
  at = std::min(text.find_first_not_of(L" \t", at), text.size());
  return std::wstring(text.substr(at));
}

}  // namespace devozore
