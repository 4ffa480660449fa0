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

#include "client/engine_api.h"

namespace devozore {

namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t** argv) const { LocalFree(argv); }
};
using ArgvArray = std::unique_ptr<wchar_t*[], LocalFreeDeleter>;

}  // namespace

void OpenDiagnosticConsole() {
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
  ArgvArray argv(CommandLineToArgvW(GetCommandLineW(), &argc));
  if (argv == nullptr) return {};
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(WideToUtf8(argv[i]));
  return arguments;
}

LaunchOptions ParseLaunchOptions(const std::vector<std::string>& arguments) {
  LaunchOptions options;
  for (const std::string& argument : arguments) {
    if (argument == "--hidden") options.hidden = true;
    if (argument == "--quit") options.quit = true;
  }
  return options;
}

std::wstring ArgumentsAfterProgramName(const wchar_t* command_line) {
  if (command_line == nullptr) return std::wstring();
  const std::wstring_view text(command_line);
  size_t at = 0;
  if (!text.empty() && text[0] == L'"') {
    const size_t closing = text.find(L'"', 1);
    at = closing == std::wstring_view::npos ? text.size() : closing + 1;
  } else {
    at = std::min(text.find_first_of(L" \t"), text.size());
  }
  at = std::min(text.find_first_not_of(L" \t", at), text.size());
  return std::wstring(text.substr(at));
}

std::string WideToUtf8(const wchar_t* text) {
  if (text == nullptr) return std::string();
  const int measured = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text,
                                           -1, nullptr, 0, nullptr, nullptr);
  const int target_length = measured - 1;
  if (target_length <= 0) return std::string();
  const int input_length = static_cast<int>(wcslen(text));
  std::string utf8(static_cast<size_t>(target_length), '\0');
  const int converted =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, input_length,
                          utf8.data(), target_length, nullptr, nullptr);
  if (converted == 0) return std::string();
  return utf8;
}

}  // namespace devozore
