// VpnSystem: the narrow seam between the VPN control logic and the operating
// system. Every Windows call that the VPN manager, the service supervisor, the
// HTTP client and the channel handlers' workers make goes through one of these
// operations, so the logic above can be driven by fakes in tests. The Windows
// implementation lives in vpn_system_win.*; it makes no decisions of its own:
// failures are reported as data, and turning them into messages is the
// logic's job.
#ifndef VPN_VPN_SYSTEM_H_
#define VPN_VPN_SYSTEM_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace devozore {

// The step of an HTTP exchange that failed, in the order they are made.
enum class HttpStep {
  kNone,         // every step succeeded; `status_code` holds the status
  kOpenSession,  // WinHttpOpen
  kConnect,      // WinHttpConnect
  kOpenRequest,  // WinHttpOpenRequest
  kSend,         // WinHttpSendRequest (includes a refused TCP connection)
  kReceive,      // WinHttpReceiveResponse
  kQueryStatus,  // WinHttpQueryHeaders for the numeric status code
};

// How long each step of an HTTP exchange may last. The defaults are WinHTTP's
// documented ones; they are applied explicitly because not every WinHTTP
// applies them (Wine's waits for a reply head for ever).
struct HttpLimits {
  std::chrono::milliseconds connect{60000};  // the TCP connection
  std::chrono::milliseconds send{30000};     // sending the request
  std::chrono::milliseconds receive{30000};  // each read from the connection
  std::chrono::milliseconds reply{90000};    // the whole reply head
};

// One synchronous HTTP/1.1 POST without TLS and without a proxy.
struct HttpPost {
  std::wstring user_agent;  // e.g. L"VidevoraDoviror/1.0"
  std::wstring host;        // e.g. L"127.0.0.1"
  uint16_t port = 0;
  std::wstring path;      // e.g. L"/stop"
  std::wstring headers;   // full header lines, each ending in "\r\n"
  std::string_view body;  // may be empty: then no body bytes are sent
  // The limits change how long the call may wait, never what is sent.
  HttpLimits limits;
};

struct HttpOutcome {
  HttpStep failed_step = HttpStep::kNone;
  uint32_t status_code = 0;  // meaningful only when failed_step is kNone
};

// An elevated ("runas") launch through the shell, waited for without a limit.
struct ElevatedLaunch {
  std::filesystem::path program;  // full path of the program to run
  // Parameters exactly as the program receives them, in the platform's native
  // string type (UTF-16 on Windows), so that paths need no conversion.
  std::filesystem::path::string_type parameters;
  std::filesystem::path working_folder;
  bool hidden = true;  // SW_HIDE when true, SW_SHOWNORMAL otherwise
};

struct LaunchOutcome {
  bool launched = false;    // ShellExecuteExW succeeded
  uint32_t error_code = 0;  // GetLastError when not launched (1223: declined)
  uint32_t exit_code = 0;   // the process's exit code when launched (preset 0)
};

// The status of a service as the Service Control Manager reports it.
struct ServiceStatusOutcome {
  // The manager and the service could be opened and the status queried.
  bool read = false;
  // GetLastError of the failed step when not read (1060: not installed).
  uint32_t error_code = 0;
  // dwCurrentState when read: SERVICE_STOPPED (1) to SERVICE_PAUSED (7).
  uint32_t state = 0;
  // dwProcessId when read: the service's process while it has one, else 0.
  uint32_t process_id = 0;
};

// ServiceStatusOutcome::state values (dwCurrentState).
inline constexpr uint32_t kServiceStopped = 1;
inline constexpr uint32_t kServiceStartPending = 2;
inline constexpr uint32_t kServiceStopPending = 3;
inline constexpr uint32_t kServiceRunning = 4;
inline constexpr uint32_t kServiceContinuePending = 5;
inline constexpr uint32_t kServicePaused = 7;
// ServiceConfigOutcome::start_type of a service that may not start.
inline constexpr uint32_t kServiceDisabled = 4;
// The error_code of a service that is not registered.
inline constexpr uint32_t kErrorServiceDoesNotExist = 1060;

// A service's registration as the Service Control Manager reports it.
struct ServiceConfigOutcome {
  bool read = false;        // as for ServiceStatusOutcome
  uint32_t error_code = 0;  // as for ServiceStatusOutcome
  uint32_t start_type = 0;  // dwStartType when read (SERVICE_DISABLED: 4)
  // The registered command line exactly as stored: it may be quoted, may
  // hold arguments, and may be empty.
  std::filesystem::path::string_type binary_path;
};

struct ServiceStartOutcome {
  bool started = false;     // StartServiceW accepted the request
  uint32_t error_code = 0;  // GetLastError when not started (5: refused)
};

// One listening TCP socket of the machine, as the system's tables of
// connections report it.
struct TcpListener {
  // IPv4 only: the address in host byte order (127.0.0.1 is 0x7F000001).
  uint32_t address = 0;
  uint16_t port = 0;  // host byte order
  // The owning process's id; 0 when the system cannot tell (Wine reports 0
  // for every listener), 4 for the kernel's own HTTP server.
  uint32_t owner_process_id = 0;
  // An IPv6 socket, with its address's 16 bytes in network order.
  bool ipv6 = false;
  std::array<uint8_t, 16> address6{};
};

struct TcpListenersOutcome {
  bool read = false;                   // the table could be read
  uint32_t error_code = 0;             // the failed call's error when not read
  std::vector<TcpListener> listeners;  // in the table's order
};

// All operations may be called from any thread, concurrently; an
// implementation keeps no state between calls (each call opens and closes its
// own platform handles, in reverse order, on every path). None of them throws
// except StartDetachedThread, as documented there.
class VpnSystem {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~VpnSystem() = default;

  // --- HTTP to the local service ---

  // Makes one POST with fresh session, connection and request handles, reads
  // the numeric status code and never the reply body. Each step waits at most
  // its limit in `request.limits` (a limit of 0 or less counts as 1 ms).
  // Reports the first failed step.
  virtual HttpOutcome PostHttp(const HttpPost& request) const = 0;

  // --- Service Control Manager ---

  // Each of these opens the manager for connect only and the service `name`
  // with the one right its query or request needs, and reports the first
  // failed step's error as data.

  // The service's current state (SERVICE_QUERY_STATUS).
  virtual ServiceStatusOutcome ReadServiceStatus(
      const std::wstring& name) const = 0;
  // The service's start type and registered command line
  // (SERVICE_QUERY_CONFIG).
  virtual ServiceConfigOutcome ReadServiceConfig(
      const std::wstring& name) const = 0;
  // Asks the manager to start the service without arguments (SERVICE_START);
  // returns once the request is accepted, without waiting for the service.
  virtual ServiceStartOutcome StartServiceProgram(
      const std::wstring& name) const = 0;

  // --- the machine's network endpoints ---

  // Every listening TCP socket with its owner's process id: the IPv4 ones,
  // then the IPv6 ones. Read when the IPv4 table could be read; the IPv6
  // listeners are left out when the system has no IPv6 table.
  virtual TcpListenersOutcome ReadTcpListeners() const = 0;

  // --- files and folders ---

  // True when a status query on `path`, following links, succeeds and finds
  // an entry of any kind. Not found and every error give false.
  virtual bool PathExists(const std::filesystem::path& path) const = 0;

  // Creates `folder` with all missing parents. Returns false on failure
  // (callers may ignore it); an existing folder is success.
  virtual bool CreateFolders(const std::filesystem::path& folder) const = 0;

  // The running executable's full path, or the empty path when it is not
  // available: GetModuleFileNameW with a 260-unit buffer returned 0 or 260.
  virtual std::filesystem::path ExecutablePath() const = 0;

  // The user's local application data folder (FOLDERID_LocalAppData, created
  // if missing), or the empty path when the lookup fails.
  virtual std::filesystem::path LocalAppDataFolder() const = 0;

  // The 64-bit Program Files folder (FOLDERID_ProgramFilesX64, e.g.
  // C:\Program Files), or the empty path when the lookup fails. Only
  // administrators can write there.
  virtual std::filesystem::path ProgramFilesFolder() const = 0;

  // The Windows system folder (e.g. C:\Windows\System32), or the empty path
  // when it is not available.
  virtual std::filesystem::path SystemFolder() const = 0;

  // --- processes ---

  // Launches `launch.program` with the verb "runas" (the consent prompt),
  // no owner window, waits for the process without a time limit, reads its
  // exit code and closes the process handle. Blocks the calling thread.
  virtual LaunchOutcome RunElevatedAndWait(
      const ElevatedLaunch& launch) const = 0;

  // --- time ---

  // A monotonic clock, and a sleep that returns no earlier than `deadline`
  // on it.
  virtual Clock::time_point Now() const = 0;
  virtual void SleepUntil(Clock::time_point deadline) const = 0;

  // --- diagnostics ---

  // Writes `text` as is to the debugger output (OutputDebugStringA).
  virtual void DebugOutput(const std::string& text) const = 0;

  // --- threads ---

  // Runs `body` on a new detached thread with the default stack size.
  // Throws std::system_error when the thread cannot be created; it throws
  // only when no thread was started, so `body` has not run and never will.
  // The default is StartDetachedThread of base/; tests override it to
  // simulate failure.
  virtual void StartDetachedThread(std::function<void()> body) const;
};

}  // namespace devozore

#endif  // VPN_VPN_SYSTEM_H_
