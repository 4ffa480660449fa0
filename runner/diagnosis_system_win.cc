/*
 * Reads the diagnosis facts on Windows, one method for each DiagnosisSystem read. Each method
 * builds its facts record from the registry, the version resource, WinVerifyTrust, Winsock, the
 * file system, and the service and path calls of `vpn_`, and it puts a reason in `not_checked`
 * where a step could not be done. The methods share only `vpn_` and a few function pointers held
 * in function-local statics, each bound the first time its method runs. No method needs another to
 * have run first. TryDataFolder removes the file, and any folder, it makes.
 */
#include "runner/diagnosis_system_win.h"

// winsock2.h (through base/win/winsock.h) includes windows.h after itself,
// as Winsock requires.
#include "base/win/winsock.h"
// The headers below need windows.h before them.
#include <mstcpip.h>
#include <softpub.h>
#include <wintrust.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <system_error>
#include <vector>

#include "base/data_folder.h"
#include "base/utf8_text.h"
#include "base/win/scoped_handles.h"
#include "base/win/system_library.h"
#include "runner/crash_dumps.h"
#include "runner/single_instance.h"
#include "vpn/service_contract.h"
#include "vpn/service_endpoint.h"
#include "vpn/vpn_manager.h"

namespace devozore {
namespace {

// Read under HKEY_LOCAL_MACHINE by ReadInstallation, which looks at the value named by
// kInstalledProgramValue.
constexpr wchar_t kInstallerKey[] = L"Software\\Devozore";
constexpr wchar_t kInstalledProgramValue[] = L"Program";
// Read under both HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER by ReadSignInStart, which looks for
// kRunValue.
constexpr wchar_t kRunKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"Devozore";
// Its UBR value gives ReadVersion the build revision.
constexpr wchar_t kWindowsVersionKey[] =
    L"Software\\Microsoft\\Windows NT\\CurrentVersion";
// A dump's exception lies in its first megabytes; a larger file is read
// this far.
constexpr DWORD kLargestDumpRead = 64 * 1024 * 1024;

// For example, 5 gives "error 5".
std::string ErrorText(DWORD error) { return "error " + std::to_string(error); }

// The string value `name` of `key` under `root`, REG_SZ or REG_EXPAND_SZ
// as stored (not expanded). ERROR_SUCCESS, or the error; a value that
// grows between the size query and the read is read again.
LSTATUS ReadRegistryString(HKEY root, const wchar_t* key, const wchar_t* name,
                           std::wstring* value) {
  // RRF_NOEXPAND returns a REG_EXPAND_SZ value with its %VARIABLES% as stored.
  constexpr DWORD kFlags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  // After three rounds in which the value kept growing, the caller gets ERROR_MORE_DATA.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD size = 0;
    LSTATUS status =
        RegGetValueW(root, key, name, kFlags, nullptr, nullptr, &size);
    if (status != ERROR_SUCCESS) return status;
    // The size is in bytes; one wchar_t more than it holds guarantees a terminator even for a
    // value stored without one. For example, 10 bytes gives a buffer of 6 characters.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    // RegGetValueW takes the buffer's size in bytes, not characters.
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    status = RegGetValueW(root, key, name, kFlags, nullptr, text.data(), &size);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return status;
    // Cuts at the first null, dropping the terminator and any extra nulls that the byte count
    // included.
    text.resize(std::wcslen(text.c_str()));
    *value = std::move(text);
    return ERROR_SUCCESS;
  }
  return ERROR_MORE_DATA;
}

// The full path of process `process_id`'s program, or empty when it cannot
// be told (the process has gone, or may not be opened).
std::filesystem::path ProcessProgram(DWORD process_id) {
  // PROCESS_QUERY_LIMITED_INFORMATION is the right QueryFullProcessImageNameW needs.
  const KernelHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return {};
  // 32768 characters holds the longest extended-length path.
  std::vector<wchar_t> buffer(32768);
  // Goes in as the buffer's length in characters; comes back as the number of characters written,
  // without the null.
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &size)) {
    return {};
  }
  return std::filesystem::path(std::wstring(buffer.data(), size));
}

// Worked example: the FILETIME of 1970-01-01 is 116444736000000000 intervals, which is 11644473600
// seconds, so the result is 0. Earlier times give negative results, and the division drops any
// fraction of a second.
int64_t UnixSeconds(const FILETIME& time) {
  // FILETIME counts 100 ns intervals since 1601-01-01 UTC.
  constexpr int64_t kIntervalsPerSecond = 10000000;
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
  const uint64_t intervals =
      (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  return static_cast<int64_t>(intervals / kIntervalsPerSecond) -
         kSecondsFrom1601To1970;
}

// A machine not listed gives an empty string.
std::string MachineName(USHORT machine) {
  switch (machine) {
    case IMAGE_FILE_MACHINE_AMD64:
      return "x64";
    case IMAGE_FILE_MACHINE_ARM64:
      return "arm64";
    case IMAGE_FILE_MACHINE_I386:
      return "x86";
    default:
      return {};
  }
}

// Prefers the native machine from IsWow64Process2 and uses GetNativeSystemInfo only when that
// function is missing or fails. The function is looked up once, on the first call.
std::string MachineArchitecture() {
  // Windows 10 1709 and later tell the machine even to an emulated process.
  static const auto is_wow64_process2 = DEVOZORE_FIND_FUNCTION(
      GetModuleHandleW(L"kernel32.dll"), IsWow64Process2);
  USHORT process_machine = 0;
  USHORT native_machine = 0;
  if (is_wow64_process2 != nullptr &&
      is_wow64_process2(GetCurrentProcess(), &process_machine,
                        &native_machine)) {
    return MachineName(native_machine);
  }
  // An architecture not listed gives an empty string.
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return "x64";
    case PROCESSOR_ARCHITECTURE_ARM64:
      return "arm64";
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "x86";
    default:
      return {};
  }
}

// Fills a result-only record; `not_checked` stays empty because the connection was tried, and
// `limit_ms` records the limit that was given.
ConnectFacts Connected(ConnectResult result, DWORD error,
                       std::chrono::milliseconds limit) {
  ConnectFacts facts;
  facts.result = result;
  facts.error_code = error;
  facts.limit_ms = static_cast<uint32_t>(limit.count());
  return facts;
}

}  // namespace

// Passes the path through from `vpn_`.
std::filesystem::path DiagnosisSystemWin::ExecutablePath() const {
  return vpn_.ExecutablePath();
}

// Takes the program's version from the process's own version resource (a null module is the
// executable), and the Windows version from RtlGetVersion plus the UBR registry value. The process
// architecture comes from the compile target, and the machine architecture from
// MachineArchitecture.
VersionFacts DiagnosisSystemWin::ReadVersion() const {
  VersionFacts facts;
  const HRSRC resource =
      FindResourceW(nullptr, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
  const HGLOBAL loaded =
      resource == nullptr ? nullptr : LoadResource(nullptr, resource);
  const void* record = loaded == nullptr ? nullptr : LockResource(loaded);
  if (record != nullptr) {
    // The resource's bytes are viewed in place, with its size from SizeofResource; nothing is
    // copied out first.
    facts.program_version = VersionFromRecord(std::string_view(
        static_cast<const char*>(record), SizeofResource(nullptr, resource)));
  }
  // GetVersionExW answers what the manifest claims to support; the kernel's
  // own call, which no header declares, answers what runs.
  using RtlGetVersionFunction = LONG WINAPI(OSVERSIONINFOW*);
  // Looked up once; C++ initialises a function-local static only once, even when several threads
  // reach it together.
  static const auto rtl_get_version = FindFunction<RtlGetVersionFunction>(
      GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  // RtlGetVersion returns 0, STATUS_SUCCESS, when it has filled `version`.
  if (rtl_get_version != nullptr && rtl_get_version(&version) == 0) {
    facts.windows_major = version.dwMajorVersion;
    facts.windows_minor = version.dwMinorVersion;
    facts.windows_build = version.dwBuildNumber;
    // Read only after RtlGetVersion succeeds; a missing UBR value leaves windows_revision as it
    // was.
    DWORD revision = 0;
    DWORD size = sizeof revision;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kWindowsVersionKey, L"UBR",
                     RRF_RT_REG_DWORD, nullptr, &revision,
                     &size) == ERROR_SUCCESS) {
      facts.windows_revision = revision;
    }
  }
#if defined(_M_ARM64) || defined(__aarch64__)
  facts.process_architecture = "arm64";
#elif defined(_M_X64) || defined(__x86_64__)
  facts.process_architecture = "x64";
#else
  facts.process_architecture = "x86";
#endif
  facts.machine_architecture = MachineArchitecture();
  return facts;
}

// `record_error` keeps the status even on success (0). A missing key or value gives
// ERROR_FILE_NOT_FOUND (2), with `recorded` false and `recorded_program` empty.
InstallationFacts DiagnosisSystemWin::ReadInstallation() const {
  InstallationFacts facts;
  facts.program_files = vpn_.ProgramFilesFolder();
  std::wstring program;
  const LSTATUS status = ReadRegistryString(HKEY_LOCAL_MACHINE, kInstallerKey,
                                            kInstalledProgramValue, &program);
  facts.recorded = status == ERROR_SUCCESS;
  facts.record_error = static_cast<uint32_t>(status);
  if (facts.recorded) facts.recorded_program = program;
  return facts;
}

// The names in ShippedFiles() are UTF-8, hence u8path; `missing` keeps the order of
// ShippedFiles().
FilesFacts DiagnosisSystemWin::ReadFiles(
    const std::filesystem::path& program_folder) const {
  FilesFacts facts;
  for (const std::string& file : ShippedFiles()) {
    if (!vpn_.PathExists(program_folder / std::filesystem::u8path(file))) {
      facts.missing.push_back(file);
    }
  }
  return facts;
}

// Verifies each shipped module that is present with WinVerifyTrust and records its result per
// module. When the function cannot be bound, every call reports that in `not_checked` and checks
// nothing.
SignatureFacts DiagnosisSystemWin::ReadSignatures(
    const std::filesystem::path& program_folder) const {
  SignatureFacts facts;
  // wintrust.dll is not a Known DLL: bound from the system folder only, once.
  static const auto verify = DEVOZORE_FIND_FUNCTION(
      LoadSystemLibrary(L"wintrust.dll"), WinVerifyTrust);
  if (verify == nullptr) {
    facts.not_checked =
        "WinVerifyTrust could not be bound from the system folder's "
        "wintrust.dll";
    return facts;
  }
  for (const std::string& module : ShippedModules()) {
    const std::filesystem::path file =
        program_folder / std::filesystem::u8path(module);
    // A missing module is skipped here; ReadFiles is the read that lists it.
    if (!vpn_.PathExists(file)) continue;
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof file_info;
    file_info.pcwszFilePath = file.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    // No revocation check, and URL retrieval from cache only, so the check does not wait on the
    // network.
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE: there is no window, and no user to ask.
    const HWND no_window = static_cast<HWND>(INVALID_HANDLE_VALUE);
    // 0 means the file's signature verified; any other value is the error WinVerifyTrust returned.
    const LONG result = verify(no_window, &action, &data);
    // Frees what the verification kept.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    verify(no_window, &action, &data);
    // The cast to uint32_t keeps the HRESULT's bits for the report.
    facts.modules.push_back({module, static_cast<uint32_t>(result)});
  }
  return facts;
}

// Hands the service's configuration from `vpn_` on as the record's facts.
ServiceRegistrationFacts DiagnosisSystemWin::ReadServiceRegistration() const {
  return {{}, vpn_.ReadServiceConfig(kServiceName)};
}

// Hands the service's status from `vpn_` on as the record's facts.
ServiceStateFacts DiagnosisSystemWin::ReadServiceState() const {
  return {{}, vpn_.ReadServiceStatus(kServiceName)};
}

// Looks up an owning program only for listeners on the service's port that a loopback connection
// can reach. Owner 0, the kernel process id, and owners already looked up are skipped, so a
// process with two such listeners is opened once. An owner whose program cannot be told is left
// out of `owner_programs`.
ListenerFacts DiagnosisSystemWin::ReadListeners() const {
  ListenerFacts facts;
  facts.table = vpn_.ReadTcpListeners();
  for (const TcpListener& listener : facts.table.listeners) {
    const uint32_t owner = listener.owner_process_id;
    if (listener.port != kServicePort || !ReachableFromLoopback(listener) ||
        owner == 0 || owner == kKernelProcessId ||
        facts.owner_programs.count(owner) != 0) {
      continue;
    }
    const std::filesystem::path program = ProcessProgram(owner);
    if (!program.empty()) facts.owner_programs[owner] = PathToUtf8(program);
  }
  return facts;
}

ConnectFacts DiagnosisSystemWin::TryConnect(
    std::chrono::milliseconds limit) const {
  ConnectFacts facts;
  // Winsock must be started before any socket call below.
  const WinsockSession winsock;
  if (winsock.error() != 0) {
    facts.not_checked = "Winsock could not be started (" +
                        ErrorText(static_cast<DWORD>(winsock.error())) + ")";
    return facts;
  }
  const ScopedSocket owned(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  const SOCKET raw = owned.get();
  if (raw == INVALID_SOCKET) {
    facts.not_checked =
        "no socket (" + ErrorText(static_cast<DWORD>(WSAGetLastError())) + ")";
    return facts;
  }
  u_long non_blocking = 1;
  // Non-blocking, so connect returns at once with WSAEWOULDBLOCK and select bounds the wait by
  // `limit`.
  ioctlsocket(raw, FIONBIO, &non_blocking);
  // Windows otherwise retries a refused connection to a local port for
  // about two seconds before it says so. Not every Windows offers it.
  TCP_INITIAL_RTO_PARAMETERS no_retries{TCP_INITIAL_RTO_UNSPECIFIED_RTT,
                                        TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS};
  DWORD returned = 0;
  // Its result is not checked: where the option is missing, the connection is still tried, with
  // Windows' own retries.
  WSAIoctl(raw, SIO_TCP_INITIAL_RTO, &no_retries, sizeof no_retries, nullptr, 0,
           &returned, nullptr, nullptr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kServicePort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A loopback connection can succeed or be refused at once, without waiting.
  if (connect(raw, reinterpret_cast<const sockaddr*>(&address),
              sizeof address) == 0) {
    return Connected(ConnectResult::kConnected, 0, limit);
  }
  const int error = WSAGetLastError();
  if (error == WSAECONNREFUSED) {
    return Connected(ConnectResult::kRefused, 0, limit);
  }
  if (error != WSAEWOULDBLOCK) {
    return Connected(ConnectResult::kFailed, static_cast<DWORD>(error), limit);
  }
  // Winsock's select marks a non-blocking connection that succeeded as writable, and one that
  // failed in the exception set.
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(raw, &writable);
  FD_SET(raw, &failed);
  timeval timeout{};
  // For example, 1234 ms gives tv_sec 1 and tv_usec 234000, and 2000 ms gives 2 and 0.
  timeout.tv_sec = static_cast<long>(limit.count() / 1000);
  timeout.tv_usec = static_cast<long>(limit.count() % 1000 * 1000);
  // Winsock ignores select's first argument.
  const int ready = select(0, nullptr, &writable, &failed, &timeout);
  if (ready == 0) return Connected(ConnectResult::kTimedOut, 0, limit);
  if (ready == SOCKET_ERROR) {
    return Connected(ConnectResult::kFailed,
                     static_cast<DWORD>(WSAGetLastError()), limit);
  }
  // SO_ERROR tells why the connection failed; success needs both the writable mark and no error.
  int socket_error = 0;
  int size = sizeof socket_error;
  getsockopt(raw, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&socket_error),
             &size);
  if (FD_ISSET(raw, &writable) && socket_error == 0) {
    return Connected(ConnectResult::kConnected, 0, limit);
  }
  if (socket_error == WSAECONNREFUSED) {
    return Connected(ConnectResult::kRefused, 0, limit);
  }
  return Connected(ConnectResult::kFailed, static_cast<DWORD>(socket_error),
                   limit);
}

// Steps through making the folder (when it is missing), creating and writing a new file, and
// removing the file, then the folder if this call made it. The first step that fails is recorded
// in `failed_step`, with GetLastError in `error_code`. An empty folder path returns the facts with
// no step tried.
DataFolderFacts DiagnosisSystemWin::TryDataFolder() const {
  DataFolderFacts facts;
  facts.folder = DataFolderIn(vpn_.LocalAppDataFolder());
  if (facts.folder.empty()) return facts;
  // Captures GetLastError before any cleanup call can change it, and returns a copy of the facts
  // as they stand.
  const auto failed = [&facts](DataFolderStep step) {
    facts.failed_step = step;
    facts.error_code = GetLastError();
    return facts;
  };
  const DWORD attributes = GetFileAttributesW(facts.folder.c_str());
  // A plain file at the folder's path counts as not existing, so CreateDirectoryW fails and the
  // step is kCreate.
  facts.existed = attributes != INVALID_FILE_ATTRIBUTES &&
                  (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!facts.existed && !CreateDirectoryW(facts.folder.c_str(), nullptr)) {
    return failed(DataFolderStep::kCreate);
  }
  // The process id in the name, as in diagnose-4242.tmp, keeps two diagnoses apart, and CREATE_NEW
  // fails rather than overwrite an existing file.
  const std::filesystem::path file =
      facts.folder /
      (L"diagnose-" + std::to_wstring(GetCurrentProcessId()) + L".tmp");
  {
    const HANDLE raw =
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (raw == INVALID_HANDLE_VALUE) {
      // The failure is recorded before RemoveDirectoryW, so the error code is the create's.
      DataFolderFacts result = failed(DataFolderStep::kWrite);
      if (!facts.existed) RemoveDirectoryW(facts.folder.c_str());
      return result;
    }
    const KernelHandle written(raw);
    constexpr char kContent[] = "devozore --diagnose\r\n";
    DWORD count = 0;
    // sizeof kContent - 1 leaves out the string's null; a short write counts as a failed write.
    if (!WriteFile(written.get(), kContent, sizeof kContent - 1, &count,
                   nullptr) ||
        count != sizeof kContent - 1) {
      DataFolderFacts result = failed(DataFolderStep::kWrite);
      DeleteFileW(file.c_str());
      if (!facts.existed) RemoveDirectoryW(facts.folder.c_str());
      return result;
    }
  }
  // The block above has already closed the handle, which was opened with no sharing, before the
  // file is deleted.
  if (!DeleteFileW(file.c_str())) return failed(DataFolderStep::kRemove);
  if (!facts.existed && !RemoveDirectoryW(facts.folder.c_str())) {
    return failed(DataFolderStep::kRemove);
  }
  return facts;
}

// A missing log file or folder is not an error: `exists` stays false and `not_checked` empty. Any
// other failure puts its error in `not_checked`.
LogFileFacts DiagnosisSystemWin::ReadLogFile() const {
  LogFileFacts facts;
  facts.file = LogFilePathIn(DataFolderIn(vpn_.LocalAppDataFolder()));
  if (facts.file.empty()) return facts;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(facts.file.c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      facts.not_checked = ErrorText(error);
    }
    return facts;
  }
  facts.exists = true;
  // The file size joins the two 32-bit halves.
  facts.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  facts.last_written = UnixSeconds(data.ftLastWriteTime);
  return facts;
}

// Counts the files that match the dump pattern and takes as newest the one whose name is greatest,
// not the one written last. It then reads up to kLargestDumpRead bytes of that file for its
// exception code. A missing folder gives a count of 0 and no error.
CrashDumpFacts DiagnosisSystemWin::ReadCrashDumps() const {
  CrashDumpFacts facts;
  const std::filesystem::path data = DataFolderIn(vpn_.LocalAppDataFolder());
  if (data.empty()) return facts;
  facts.folder = data / kCrashFolderName;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileExW(
      (facts.folder / kCrashDumpPattern).c_str(), FindExInfoBasic, &found,
      FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      facts.not_checked = ErrorText(error);
    }
    return facts;
  }
  std::wstring newest;
  do {
    // A directory whose name matches the pattern is not counted.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    ++facts.count;
    // wcscmp compares the names character by character; `newest_written` is the time of the file
    // chosen by name.
    if (newest.empty() || std::wcscmp(found.cFileName, newest.c_str()) > 0) {
      newest = found.cFileName;
      facts.newest_written = UnixSeconds(found.ftLastWriteTime);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // Only directories matched, so there is no dump to read.
  if (newest.empty()) return facts;
  // The share flags let another holder of the dump keep writing or delete it while it is read.
  const HANDLE opened =
      CreateFileW((facts.folder / newest).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A dump that cannot be opened or sized leaves `newest_exception` unset and `not_checked` empty.
  if (opened == INVALID_HANDLE_VALUE) return facts;
  const KernelHandle file(opened);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return facts;
  // For example, a 100 MiB dump gives a 64 MiB buffer.
  std::string bytes(static_cast<size_t>(std::min<LONGLONG>(
                        size.QuadPart, LONGLONG{kLargestDumpRead})),
                    '\0');
  size_t read = 0;
  // ReadFile may return fewer bytes than asked; the loop stops when the buffer is full, on an
  // error, or at end of file (count 0).
  while (read < bytes.size()) {
    DWORD count = 0;
    if (!ReadFile(file.get(), bytes.data() + read,
                  static_cast<DWORD>(bytes.size() - read), &count, nullptr) ||
        count == 0) {
      break;
    }
    read += count;
  }
  // Keeps only the bytes actually read when the file was shorter than its size said.
  bytes.resize(read);
  facts.newest_exception = DumpExceptionCode(bytes);
  return facts;
}

// Reads the Run value under HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER, labelling each as, for
// example, "HKLM\Software\Microsoft\Windows\CurrentVersion\Run". A missing value is skipped. Any
// other error stops the read, keeps a value already found, and reports the key.
SignInFacts DiagnosisSystemWin::ReadSignInStart() const {
  SignInFacts facts;
  const struct {
    HKEY root;
    const char* name;
  } roots[] = {{HKEY_LOCAL_MACHINE, "HKLM"}, {HKEY_CURRENT_USER, "HKCU"}};
  for (const auto& root : roots) {
    const std::string key =
        std::string(root.name) + "\\" + Utf16ToUtf8(std::wstring_view(kRunKey));
    std::wstring command;
    const LSTATUS status =
        ReadRegistryString(root.root, kRunKey, kRunValue, &command);
    if (status == ERROR_SUCCESS) {
      facts.values.push_back({key, command});
    } else if (status != ERROR_FILE_NOT_FOUND) {
      facts.not_checked = key + " could not be read (" +
                          ErrorText(static_cast<DWORD>(status)) + ")";
      return facts;
    }
  }
  return facts;
}

// A process id of 0 means no running instance was found, and `program` stays empty; `claim_held`
// is read either way.
InstanceFacts DiagnosisSystemWin::ReadRunningInstance() const {
  InstanceFacts facts;
  facts.process_id = RunningInstanceProcessId();
  if (facts.process_id != 0) facts.program = ProcessProgram(facts.process_id);
  facts.claim_held = InstanceClaimHeld();
  return facts;
}

}  // namespace devozore
