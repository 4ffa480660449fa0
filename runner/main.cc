// The process entry of devozore.exe: the DLL search kept to the program's
// and the system folders, crash dumps, console, "--diagnose", "--quit", one
// instance per user, the registration for restart after an update, COM
// apartment, the engine project from "data" and the command line, the stop
// of a VPN an earlier run left running, the centred main window (left hidden
// by "--hidden") and the message loop.
// Exits with 0 after the loop, 1 when the window cannot be created, and with
// the exception code after a crash (crash_dumps.h); "--diagnose" exits as
// diagnose_command.h says, "--quit" and a later launch as single_instance.h
// says.
#include <windows.h>
// After windows.h, which it builds on.
#include <objbase.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/win/system_library.h"
#include "runner/command_line.h"
#include "runner/crash_dumps.h"
#include "runner/diagnose_command.h"
#include "runner/host_window.h"
#include "runner/placement.h"
#include "runner/restart_registration.h"
#include "runner/single_instance.h"
#include "ui/engine_api.h"
#include "ui/engine_project.h"

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  // Before anything loads a DLL at run time (the crash handler's dbghelp,
  // the engine's own loads): never from the working folder or PATH.
  devozore::RestrictDllSearchToProgramAndSystem();
  devozore::InstallCrashDumps();
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) {
    devozore::OpenDiagnosticConsole();
  }
  std::vector<std::string> arguments = devozore::CollectCommandLineArgs();
  const devozore::LaunchOptions options =
      devozore::ParseLaunchOptions(arguments);
  // Starts nothing and claims nothing: it runs beside a running instance.
  if (options.diagnose) {
    return devozore::DiagnoseAndReport(options.diagnose_file);
  }
  if (options.quit) return devozore::QuitRunningInstance();
  // Held until the process ends: a later launch shows this instance's window
  // (or, with "--hidden", leaves it as it is) instead of starting a second
  // one, and ends here.
  const devozore::SingleInstance instance(
      options.hidden ? devozore::InstanceRequest::kConfirm
                     : devozore::InstanceRequest::kShow);
  if (instance.role() != devozore::InstanceRole::kFirst) {
    return instance.LaterLaunchExitCode();
  }
  devozore::RegisterForRestartAfterUpdate(GetCommandLineW());
  // The engine and the plug-ins run on this thread and use the apartment the
  // program entered on it, as DLLs do; entered by hand, not with a
  // ScopedComApartment, because it is left right after the loop, before the
  // window object goes, and not at all when Create fails.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  ui::EngineProject project(L"data");
  project.set_entrypoint_arguments(std::move(arguments));

  auto window = std::make_unique<devozore::HostWindow>(
      project, options.hidden ? devozore::FirstFrame::kLeavesWindowHidden
                              : devozore::FirstFrame::kShowsWindow);
  // Blocks this thread for at most 2 s, before anything is on the screen: the
  // window comes up even when the local service never answers.
  window->StopVpnLeftRunning();
  const POINT primary_origin{0, 0};
  const devozore::Placement placement = devozore::CentredPlacement(
      UiDesktopGetDpiForMonitor(
          MonitorFromPoint(primary_origin, MONITOR_DEFAULTTOPRIMARY)),
      GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  int exit_code = 1;
  if (window->Create(L"", {placement.x, placement.y},
                     {placement.width, placement.height})) {
    window->SetCloseEndsApp(false);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    CoUninitialize();
    exit_code = 0;
  }
  window.reset();
  return exit_code;
}
