// "devozore.exe --diagnose": reads the facts of the installation and its
// surroundings (diagnosis_system_win.h) within the report's time limit,
// writes the report (diagnosis.h) to the console or a file, and gives the
// process's exit code. It changes nothing and sends nothing: no request to
// the service, no service started or stopped, no window, no engine, no
// instance claimed. Called from the process entry, on its thread.
#ifndef RUNNER_DIAGNOSE_COMMAND_H_
#define RUNNER_DIAGNOSE_COMMAND_H_

#include <optional>
#include <string>

namespace devozore {

// Writes the report to `file` (a UTF-8 path, relative to the working
// folder; replaced when it exists) or, without one, to standard output:
// the handle the process was given, else the console it attached to. Returns
// 0 when the report shows no problem, 1 when it shows one, 2 (after one line
// on standard error) when it could not be written. When a read overran its
// limit, the process ends here with that code once the report is written
// (TerminateProcess), rather than wait for the read.
int DiagnoseAndReport(const std::optional<std::string>& file);

}  // namespace devozore

#endif  // RUNNER_DIAGNOSE_COMMAND_H_
