// The process's text utilities: the diagnostic console, the command-line
// arguments handed to the user-interface code, and UTF-16 to UTF-8
// conversion. Window thread; none of them reports failures.
#ifndef RUNNER_COMMAND_LINE_H_
#define RUNNER_COMMAND_LINE_H_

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

// UTF-16 (NUL-terminated, may be null) to UTF-8. Null, empty and invalid
// input (such as an unpaired surrogate) all give the empty string.
std::string WideToUtf8(const wchar_t* text);

}  // namespace devozore

#endif  // RUNNER_COMMAND_LINE_H_
