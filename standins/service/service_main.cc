// devozore_service.exe: the stand-in for the local VPN service "DevozORE".
// Without --console it is a Windows service and must be started by the
// Service Control Manager; with --console it serves until Ctrl+C or until it
// is ended. Flags and the control file: README.md in this folder.
// winsock2.h includes windows.h after itself, as Winsock requires.
#include <winsock2.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "request_server.h"
#include "service_options.h"
#include "standins/common/files.h"
#include "standins/common/socket.h"
#include "standins/common/text.h"

namespace standin {
namespace {

constexpr wchar_t kServiceName[] = L"DevozORE";

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr) CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The folder of this executable, with a trailing backslash.
std::wstring ExeFolder() {
  const std::wstring path = ExecutablePath();
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::vector<std::string> Arguments(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(ToUtf8(argv[i]));
  return args;
}

// Everything both modes share: the options, where the files are, the server.
class Stub {
 public:
  Stub(const ServiceOptions& options, RequestServer::LogPolicy log_policy)
      : options_(options) {
    const std::wstring folder = ExeFolder();
    log_path_ = options.log_path.empty() ? folder + L"requests.jsonl"
                                         : ToWide(options.log_path);
    control_path_ = options.control_path.empty() ? folder + L"control.txt"
                                                 : ToWide(options.control_path);
    server_ = std::make_unique<RequestServer>([this] { return Current(); },
                                              log_path_, log_policy);
  }

  // The command line's behaviour with the control file applied on top.
  Behaviour Current() const {
    Behaviour behaviour = options_.behaviour;
    std::string text;
    if (!ReadFileText(control_path_, &text, 65536)) return behaviour;
    ApplyControlText(text, &behaviour);
    return behaviour;
  }

  int Start() { return server_->Start(options_.port); }
  void Stop() { server_->Stop(); }
  const ServiceOptions& options() const { return options_; }

 private:
  const ServiceOptions options_;
  std::wstring log_path_;
  std::wstring control_path_;
  std::unique_ptr<RequestServer> server_;
};

// ---- console mode ----------------------------------------------------------

HANDLE g_console_stop = nullptr;

BOOL WINAPI OnConsoleControl(DWORD) {
  SetEvent(g_console_stop);
  return TRUE;
}

int RunConsole(const ServiceOptions& options) {
  const Handle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  g_console_stop = stop.get();
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  Stub stub(options, RequestServer::LogPolicy::kWhole);
  const int error = stub.Start();
  if (error != 0) {
    std::fprintf(stderr,
                 "devozore_service: cannot listen on 127.0.0.1:%d (error %d)\n",
                 options.port, error);
    return 3;
  }
  std::printf("devozore_service: listening on 127.0.0.1:%d\n", options.port);
  std::fflush(stdout);
  if (!options.ready_path.empty()) {
    const File ready(_wfopen(ToWide(options.ready_path).c_str(), L"wb"));
    if (ready) std::fputs("ready\n", ready.get());
  }
  WaitForSingleObject(stop.get(), INFINITE);
  stub.Stop();
  return 0;
}

// ---- service mode ----------------------------------------------------------

struct ServiceState {
  std::vector<std::string> args;  // from the image path's command line
  SERVICE_STATUS_HANDLE status_handle = nullptr;
  HANDLE stop = nullptr;
  std::mutex mutex;  // orders the status reports
  DWORD state = SERVICE_STOPPED;
};
ServiceState g_service;

void Report(DWORD state, DWORD exit_code = NO_ERROR, DWORD wait_hint = 0) {
  std::lock_guard<std::mutex> lock(g_service.mutex);
  g_service.state = state;
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN
                               : 0;
  status.dwWin32ExitCode = exit_code;
  status.dwWaitHint = wait_hint;
  SetServiceStatus(g_service.status_handle, &status);
}

DWORD WINAPI OnServiceControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      SetEvent(g_service.stop);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  g_service.status_handle =
      RegisterServiceCtrlHandlerExW(kServiceName, OnServiceControl, nullptr);
  if (g_service.status_handle == nullptr) return;
  const Handle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  g_service.stop = stop.get();

  // Flags come from the registered command line only, which only an
  // administrator can set. The arguments of a start request are ignored:
  // any user allowed to start the service may pass them, and the service
  // runs as SYSTEM.
  ServiceOptions options;
  std::string error;
  if (!ParseFlags(g_service.args, &options, &error)) {
    Report(SERVICE_STOPPED, ERROR_INVALID_PARAMETER);
    return;
  }
  Stub stub(options, RequestServer::LogPolicy::kService);
  const long long start_delay = stub.Current().start_delay_ms;
  Report(SERVICE_START_PENDING, NO_ERROR,
         static_cast<DWORD>(start_delay + 3000));
  if (start_delay > 0 &&
      WaitForSingleObject(stop.get(), static_cast<DWORD>(start_delay)) ==
          WAIT_OBJECT_0) {
    Report(SERVICE_STOPPED);
    return;
  }
  const int listen_error = stub.Start();
  if (listen_error != 0) {
    Report(SERVICE_STOPPED, static_cast<DWORD>(listen_error));
    return;
  }
  Report(SERVICE_RUNNING);
  WaitForSingleObject(stop.get(), INFINITE);
  const long long stop_delay = stub.Current().stop_delay_ms;
  Report(SERVICE_STOP_PENDING, NO_ERROR, static_cast<DWORD>(stop_delay + 3000));
  if (stop_delay > 0) Sleep(static_cast<DWORD>(stop_delay));
  stub.Stop();
  Report(SERVICE_STOPPED);
}

int RunService(std::vector<std::string> args) {
  g_service.args = std::move(args);
  wchar_t name[] = L"DevozORE";
  const SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain},
                                        {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) {
    std::fprintf(stderr,
                 "devozore_service: not started as a service (error %lu); "
                 "use --console to run it by hand\n",
                 GetLastError());
    return 4;
  }
  return 0;
}

}  // namespace
}  // namespace standin

int wmain(int argc, wchar_t** argv) {
  using namespace standin;
  const std::vector<std::string> args = Arguments(argc, argv);
  ServiceOptions options;
  std::string error;
  if (!ParseFlags(args, &options, &error)) {
    std::fprintf(stderr, "devozore_service: %s\n", error.c_str());
    return 2;
  }
  const WinsockSession winsock;
  if (winsock.error() != 0) {
    std::fprintf(stderr, "devozore_service: WSAStartup failed (%d)\n",
                 winsock.error());
    return 3;
  }
  return options.console ? RunConsole(options) : RunService(args);
}
