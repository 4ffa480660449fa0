// The process's text utilities: the diagnostic console, the command-line
// arguments handed to the user-interface code and the launch options among
// them, and the raw arguments of this launch (UTF-16 to UTF-8 conversion is
// base/utf8_text.h's). Window thread; none of them reports failures.
#ifndef RUNNER_COMMAND_LINE_H_
#define RUNNER_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <vector>

namespace devozore {

// Opens a console of the process's own and points standard output and error
// at it. Silent when no console can be made.
void OpenDiagnosticConsole();

// The process's command-line arguments after the program name, as UTF-8.
// An argument that cannot be converted is an empty string; an empty list
// when the command line cannot be split.
std::vector<std::string> CollectCommandLineArgs();

// What a launch asks of the program, read from its arguments. Each option is
// one whole argument, anywhere in the list, and still reaches the
// user-interface code with the others.
struct LaunchOptions {
  // "--hidden": start as usual, but the first frame does not show the
  // window (a start at sign-in); a later launch with it raises nothing.
  bool hidden = false;
  // "--quit": end the running instance of this user and session, and start
  // nothing. Wins over "--hidden".
  bool quit = false;
  // "--diagnose": check the installation, write the report and end
  // (diagnose_command.h); "--diagnose=FILE" writes it to FILE (UTF-8 here;
  // the last one given counts). Wins over the others: it changes nothing,
  // and runs beside a running instance.
  bool diagnose = false;
  std::optional<std::string> diagnose_file;
};
LaunchOptions ParseLaunchOptions(const std::vector<std::string>& arguments);

// The part of `command_line` (NUL-terminated, may be null) after the program
// name and the blanks that follow it, exactly as written, split the way
// CommandLineToArgvW splits off the program name: up to the closing quote
// when it begins with one, else up to the first space or tab. Empty for null.
std::wstring ArgumentsAfterProgramName(const wchar_t* command_line);

}  // namespace devozore

#endif  // RUNNER_COMMAND_LINE_H_
