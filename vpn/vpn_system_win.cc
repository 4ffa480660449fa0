#include "vpn/vpn_system_win.h"

// winsock2.h (for the IPv6 address family) includes windows.h after itself,
// as Winsock requires.
#include <winsock2.h>
// The headers below need windows.h before them.
#include <iphlpapi.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "base/win/known_folders.h"
#include "base/win/scoped_handles.h"
#include "base/win/system_library.h"
#include "vpn/winhttp_functions.h"

namespace devozore {
namespace {

HttpOutcome FailedAt(HttpStep step) { return {step, 0}; }

// A limit as WinHTTP's time-out parameters take it: at least 1 ms (0 would
// mean "no limit"), at most the largest int.
int TimeoutMs(std::chrono::milliseconds limit) {
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
      limit.count(), 1, std::numeric_limits<int>::max()));
}

// QueryServiceConfigW's documented largest answer is 8 KiB; a larger size
// than this is not allocated.
constexpr DWORD kLargestServiceConfig = 64 * 1024;

// `outcome` with GetLastError of the step that just failed.
template <typename Outcome>
Outcome WithLastError(Outcome outcome) {
  outcome.error_code = static_cast<uint32_t>(GetLastError());
  return outcome;
}

// The Service Control Manager opened for connect and the service opened with
// one access right, in that order, so that they close in reverse order.
struct OpenedService {
  ServiceHandle manager;
  ServiceHandle service;
  uint32_t error_code = 0;  // GetLastError of the open that failed
};

OpenedService OpenServiceWith(const std::wstring& name, DWORD access) {
  OpenedService opened;
  opened.manager.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (opened.manager) {
    opened.service.reset(
        OpenServiceW(opened.manager.get(), name.c_str(), access));
  }
  if (!opened.service) opened.error_code = GetLastError();
  return opened;
}

// A table of connections larger than this is not read: a few hundred
// thousand listeners.
constexpr DWORD kLargestTcpTable = 16 * 1024 * 1024;

// iphlpapi.dll is not a Known DLL: it is bound from the system folder only,
// once, on first use.
decltype(GetExtendedTcpTable)* TcpTableFunction() {
  static auto* const function = DEVOZORE_FIND_FUNCTION(
      LoadSystemLibrary(L"iphlpapi.dll"), GetExtendedTcpTable);
  return function;
}

// The table's addresses and ports are in network byte order: the first byte
// in memory is the most significant.
uint32_t FromNetworkOrder(DWORD value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
         (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

uint16_t PortFromNetworkOrder(DWORD value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// Reads the listener table of `family` into `buffer`, in 8-byte units so
// that the rows stay aligned, read again when it grew between the size query
// and the read (three times at most). NO_ERROR, or the error; a table over
// kLargestTcpTable is not read.
DWORD ReadListenerTable(decltype(GetExtendedTcpTable)* get_table, ULONG family,
                        std::vector<uint64_t>& buffer) {
  buffer.assign(1, 0);
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(uint64_t));
    const DWORD result = get_table(buffer.data(), &size, FALSE, family,
                                   TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (result == NO_ERROR) return NO_ERROR;
    if (result != ERROR_INSUFFICIENT_BUFFER || size > kLargestTcpTable) {
      return result;
    }
    buffer.assign((size + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
  }
  return ERROR_INSUFFICIENT_BUFFER;
}

// The rows of a table read into `buffer`: the count it states, at most as
// many as the buffer holds.
template <typename Table, typename Row>
size_t RowCount(const std::vector<uint64_t>& buffer, DWORD stated) {
  const size_t capacity =
      (buffer.size() * sizeof(uint64_t) - offsetof(Table, table)) / sizeof(Row);
  return std::min<size_t>(stated, capacity);
}

}  // namespace

HttpOutcome VpnSystemWin::PostHttp(const HttpPost& request) const {
  const WinHttpFunctions* const http = WinHttp();
  if (http == nullptr) return FailedAt(HttpStep::kOpenSession);
  const InternetHandle session(
      http->open(request.user_agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return FailedAt(HttpStep::kOpenSession);
  const InternetHandle connection(
      http->connect(session.get(), request.host.c_str(), request.port, 0));
  if (!connection) return FailedAt(HttpStep::kConnect);
  const InternetHandle http_request(http->open_request(
      connection.get(), L"POST", request.path.c_str(), nullptr,
      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
  if (!http_request) return FailedAt(HttpStep::kOpenRequest);
  // Every limit is set, the library's defaults included, because not every
  // WinHTTP applies its documented defaults (Wine's waits for a reply head for
  // ever). Host names are never looked up: the resolve limit stays the
  // library's own.
  const HttpLimits& limits = request.limits;
  if (!http->set_timeouts(http_request.get(), 0, TimeoutMs(limits.connect),
                          TimeoutMs(limits.send), TimeoutMs(limits.receive))) {
    return FailedAt(HttpStep::kOpenRequest);
  }
  DWORD receive_response_timeout = static_cast<DWORD>(TimeoutMs(limits.reply));
  if (!http->set_option(
          http_request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT,
          &receive_response_timeout, sizeof receive_response_timeout)) {
    return FailedAt(HttpStep::kOpenRequest);
  }
  // The answer is taken as it comes: a redirect is not followed (it would
  // send the body to wherever it points), and no credentials or cookies are
  // offered to whatever answers.
  DWORD disabled_features = WINHTTP_DISABLE_REDIRECTS |
                            WINHTTP_DISABLE_AUTHENTICATION |
                            WINHTTP_DISABLE_COOKIES;
  if (!http->set_option(http_request.get(), WINHTTP_OPTION_DISABLE_FEATURE,
                        &disabled_features, sizeof disabled_features)) {
    return FailedAt(HttpStep::kOpenRequest);
  }

  if (request.body.size() > std::numeric_limits<DWORD>::max() ||
      request.headers.size() > std::numeric_limits<DWORD>::max()) {
    return FailedAt(HttpStep::kSend);
  }
  const DWORD body_length = static_cast<DWORD>(request.body.size());
  // WinHttpSendRequest does not write to the body; its parameter is not const.
  void* const body = request.body.empty()
                         ? WINHTTP_NO_REQUEST_DATA
                         : const_cast<char*>(request.body.data());
  if (!http->send_request(http_request.get(), request.headers.c_str(),
                          static_cast<DWORD>(request.headers.size()), body,
                          body_length, body_length, 0)) {
    return FailedAt(HttpStep::kSend);
  }
  if (!http->receive_response(http_request.get(), nullptr)) {
    return FailedAt(HttpStep::kReceive);
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!http->query_headers(
          http_request.get(),
          WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
          WINHTTP_NO_HEADER_INDEX)) {
    return FailedAt(HttpStep::kQueryStatus);
  }
  return {HttpStep::kNone, status};
}

ServiceStatusOutcome VpnSystemWin::ReadServiceStatus(
    const std::wstring& name) const {
  const OpenedService opened = OpenServiceWith(name, SERVICE_QUERY_STATUS);
  if (!opened.service) return {false, opened.error_code, 0};
  const SC_HANDLE service = opened.service.get();
  ServiceStatusOutcome outcome;
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                            reinterpret_cast<BYTE*>(&status), sizeof status,
                            &needed)) {
    return WithLastError(outcome);
  }
  outcome.read = true;
  outcome.state = status.dwCurrentState;
  outcome.process_id = status.dwProcessId;
  return outcome;
}

ServiceConfigOutcome VpnSystemWin::ReadServiceConfig(
    const std::wstring& name) const {
  const OpenedService opened = OpenServiceWith(name, SERVICE_QUERY_CONFIG);
  if (!opened.service) return {false, opened.error_code, 0, {}};
  const SC_HANDLE service = opened.service.get();
  ServiceConfigOutcome outcome;
  // The registration can change between the size query and the read.
  DWORD needed = 0;
  std::vector<QUERY_SERVICE_CONFIGW> buffer(1);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD size =
        static_cast<DWORD>(buffer.size() * sizeof(QUERY_SERVICE_CONFIGW));
    if (QueryServiceConfigW(service, buffer.data(), size, &needed)) {
      const QUERY_SERVICE_CONFIGW& config = buffer[0];
      outcome.read = true;
      outcome.start_type = config.dwStartType;
      if (config.lpBinaryPathName) {
        outcome.binary_path = config.lpBinaryPathName;
      }
      return outcome;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
        needed > kLargestServiceConfig) {
      return WithLastError(outcome);
    }
    buffer.resize(
        std::max<size_t>(1, (needed + sizeof(QUERY_SERVICE_CONFIGW) - 1) /
                                sizeof(QUERY_SERVICE_CONFIGW)));
  }
  outcome.error_code = ERROR_INSUFFICIENT_BUFFER;
  return outcome;
}

ServiceStartOutcome VpnSystemWin::StartServiceProgram(
    const std::wstring& name) const {
  const OpenedService opened = OpenServiceWith(name, SERVICE_START);
  if (!opened.service) return {false, opened.error_code};
  const SC_HANDLE service = opened.service.get();
  ServiceStartOutcome outcome;
  if (!StartServiceW(service, 0, nullptr)) {
    return WithLastError(outcome);
  }
  outcome.started = true;
  return outcome;
}

TcpListenersOutcome VpnSystemWin::ReadTcpListeners() const {
  TcpListenersOutcome outcome;
  const auto get_table = TcpTableFunction();
  if (get_table == nullptr) return WithLastError(outcome);
  std::vector<uint64_t> buffer;
  outcome.error_code = ReadListenerTable(get_table, AF_INET, buffer);
  if (outcome.error_code != NO_ERROR) return outcome;
  const auto* table =
      reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  const size_t count = RowCount<MIB_TCPTABLE_OWNER_PID, MIB_TCPROW_OWNER_PID>(
      buffer, table->dwNumEntries);
  for (size_t i = 0; i < count; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    TcpListener listener;
    listener.address = FromNetworkOrder(row.dwLocalAddr);
    listener.port = PortFromNetworkOrder(row.dwLocalPort);
    listener.owner_process_id = row.dwOwningPid;
    outcome.listeners.push_back(listener);
  }
  outcome.read = true;
  // A socket on every IPv6 address may also take IPv4 connections.
  if (ReadListenerTable(get_table, AF_INET6, buffer) != NO_ERROR) {
    return outcome;
  }
  const auto* table6 =
      reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
  const size_t count6 =
      RowCount<MIB_TCP6TABLE_OWNER_PID, MIB_TCP6ROW_OWNER_PID>(
          buffer, table6->dwNumEntries);
  for (size_t i = 0; i < count6; ++i) {
    const MIB_TCP6ROW_OWNER_PID& row = table6->table[i];
    TcpListener listener;
    listener.ipv6 = true;
    std::copy(std::begin(row.ucLocalAddr), std::end(row.ucLocalAddr),
              listener.address6.begin());
    listener.port = PortFromNetworkOrder(row.dwLocalPort);
    listener.owner_process_id = row.dwOwningPid;
    outcome.listeners.push_back(listener);
  }
  return outcome;
}

bool VpnSystemWin::PathExists(const std::filesystem::path& path) const {
  std::error_code error;
  const std::filesystem::file_status status =
      std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status);
}

bool VpnSystemWin::CreateFolders(const std::filesystem::path& folder) const {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!error) return true;
  return std::filesystem::is_directory(folder, error);
}

std::filesystem::path VpnSystemWin::ExecutablePath() const {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::filesystem::path(std::wstring(buffer, length));
}

std::filesystem::path VpnSystemWin::LocalAppDataFolder() const {
  return devozore::LocalAppDataFolder();
}

std::filesystem::path VpnSystemWin::ProgramFilesFolder() const {
  return devozore::ProgramFilesFolder();
}

std::filesystem::path VpnSystemWin::SystemFolder() const {
  wchar_t buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  if (length == 0) return {};
  if (length < MAX_PATH)
    return std::filesystem::path(std::wstring(buffer, length));
  // The folder did not fit: `length` is the size it needs, NUL included.
  std::wstring larger(length, L'\0');
  const UINT written = GetSystemDirectoryW(larger.data(), length);
  if (written == 0 || written >= length) return {};
  larger.resize(written);
  return std::filesystem::path(larger);
}

LaunchOutcome VpnSystemWin::RunElevatedAndWait(
    const ElevatedLaunch& launch) const {
  const ScopedComApartment apartment;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = nullptr;
  info.lpVerb = L"runas";
  info.lpFile = launch.program.c_str();
  info.lpParameters = launch.parameters.c_str();
  info.lpDirectory =
      launch.working_folder.empty() ? nullptr : launch.working_folder.c_str();
  info.nShow = launch.hidden ? SW_HIDE : SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    return {false, static_cast<uint32_t>(GetLastError()), 0};
  }
  const KernelHandle process(info.hProcess);
  if (!process) return {false, ERROR_INVALID_HANDLE, 0};
  WaitForSingleObject(process.get(), INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.get(), &exit_code);
  return {true, 0, static_cast<uint32_t>(exit_code)};
}

VpnSystem::Clock::time_point VpnSystemWin::Now() const { return Clock::now(); }

void VpnSystemWin::SleepUntil(Clock::time_point deadline) const {
  while (Clock::now() < deadline) std::this_thread::sleep_until(deadline);
}

void VpnSystemWin::DebugOutput(const std::string& text) const {
  OutputDebugStringA(text.c_str());
}

}  // namespace devozore
