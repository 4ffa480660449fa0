// The Windows edge in this prefix: the manager's folders, a non-ASCII local
// application data folder, file checks, the elevated launch, the clock and
// the window calls.
#include "vpn/vpn_system_win.h"

// winsock2.h (through the socket header) must come before windows.h.
#include "vpn/testing/vpn_system_win_test_socket.h"
// The headers below include windows.h.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/win/scoped_handles.h"
#include "vpn/testing/vpn_system_win_test_support.h"
#include "vpn/vpn_manager.h"

namespace devozore {
namespace {

namespace fs = std::filesystem;
using win_test::FreshTempFolder;

std::string Utf8(const std::wstring& wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                                       static_cast<int>(wide.size()), nullptr,
                                       0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                      out.data(), size, nullptr, nullptr);
  return out;
}

fs::path KnownLocalAppData() {
  wchar_t* raw = nullptr;
  SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
  const CoTaskString folder(raw);
  return folder ? fs::path(folder.get()) : fs::path();
}

// The real edge, except that every file exists and a POST is answered 200
// without being sent; the folders created and the files looked for are
// recorded. One thread only.
class FolderRecordingSystem : public VpnSystemWin {
 public:
  bool CreateFolders(const fs::path& folder) const override {
    created.push_back(folder);
    return VpnSystemWin::CreateFolders(folder);
  }
  bool PathExists(const fs::path& path) const override {
    looked_for.push_back(path);
    return true;
  }
  HttpOutcome PostHttp(const HttpPost&) const override {
    return {HttpStep::kNone, 200};
  }

  mutable std::vector<fs::path> created;
  mutable std::vector<fs::path> looked_for;
};

// The manager's folders, seen where they are used: the data folder and its
// log folder as created, the log path as reported, and the service folder
// where the start request looks for its smart-route files.
TEST(VpnSystemWinTest, ManagerFoldersInThisPrefix) {
  const auto system = std::make_shared<FolderRecordingSystem>();
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  const fs::path exe(std::wstring(buffer, length));
  EXPECT_EQ(system->ExecutablePath(), exe);

  const VpnManager manager(system);
  const fs::path local = KnownLocalAppData();
  ASSERT_FALSE(local.empty());
  EXPECT_EQ(
      system->created,
      (std::vector<fs::path>{local / "Devozore", local / "Devozore" / "log"}));
  const fs::path log_file = local / "Devozore" / "log" / "app.log";
  EXPECT_EQ(fs::u8path(manager.GetLogFilePath()), log_file);
  EXPECT_EQ(manager.GetLogFilePath(),
            Utf8(local.wstring()) + "\\Devozore\\log\\app.log");
  EXPECT_TRUE(fs::is_directory(local / "Devozore" / "log"));
  EXPECT_FALSE(fs::exists(log_file));

  const ui::EncodableMap smart_route = {
      {"servers", ui::EncodableList{"s"}},
      {"token", "t"},
      {"settings", ui::EncodableMap{{"enableSmartRoute", true}}}};
  ASSERT_TRUE(manager.Start(smart_route).ok);
  const fs::path service = exe.parent_path() / "service";
  EXPECT_EQ(system->looked_for,
            (std::vector<fs::path>{service / "cncidr.dat",
                                   service / "cndomain.dat"}));
}

// Points the current user's "Local AppData" shell folder elsewhere for its
// lifetime and puts the old value back afterwards.
class LocalAppDataOverride {
 public:
  explicit LocalAppDataOverride(const std::wstring& folder) {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE,
                      &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    DWORD size = 0;
    had_value_ = RegQueryValueExW(key_, kValue, nullptr, &type_, nullptr,
                                  &size) == ERROR_SUCCESS;
    if (had_value_) {
      old_.resize(size);
      RegQueryValueExW(key_, kValue, nullptr, &type_, old_.data(), &size);
    }
    set_ = RegSetValueExW(key_, kValue, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(folder.c_str()),
                          static_cast<DWORD>((folder.size() + 1) *
                                             sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ~LocalAppDataOverride() {
    if (key_ == nullptr) return;
    if (had_value_) {
      RegSetValueExW(key_, kValue, 0, type_, old_.data(),
                     static_cast<DWORD>(old_.size()));
    } else {
      RegDeleteValueW(key_, kValue);
    }
    RegCloseKey(key_);
  }
  LocalAppDataOverride(const LocalAppDataOverride&) = delete;
  LocalAppDataOverride& operator=(const LocalAppDataOverride&) = delete;

  bool set() const { return set_; }

 private:
  static constexpr wchar_t kKey[] =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell "
      L"Folders";
  static constexpr wchar_t kValue[] = L"Local AppData";
  HKEY key_ = nullptr;
  bool had_value_ = false;
  bool set_ = false;
  DWORD type_ = REG_EXPAND_SZ;
  std::vector<BYTE> old_;
};

TEST(VpnSystemWinTest, NonAsciiUserFolderComesBackAsUtf8) {
  const fs::path root = FreshTempFolder(L"devozore-known-folder");
  // "Zoë 用户" in UTF-16.
  const fs::path local = root / L"Zo\u00eb \u7528\u6237" / L"AppData";
  std::string log_path;
  {
    const LocalAppDataOverride override_folder(local.wstring());
    ASSERT_TRUE(override_folder.set());
    const VpnManager manager(std::make_shared<VpnSystemWin>());
    log_path = manager.GetLogFilePath();
  }
  EXPECT_EQ(log_path, Utf8(root.wstring()) +
                          "\\Zo\xc3\xab \xe7\x94\xa8\xe6\x88\xb7\\AppData"
                          "\\Devozore\\log\\app.log");
  EXPECT_TRUE(fs::is_directory(local / "Devozore" / "log"));
  EXPECT_EQ(KnownLocalAppData().wstring().find(L"devozore-known-folder"),
            std::wstring::npos)
      << "the user's folder was not restored";
  fs::remove_all(root);
}

TEST(VpnSystemWinTest, PathExistsAndCreateFolders) {
  const VpnSystemWin system;
  const fs::path root = FreshTempFolder(L"devozore-paths");
  std::ofstream(root / "file.dat") << "x";
  const struct {
    fs::path path;
    bool exists;
  } kExists[] = {
      {root / "file.dat", true},
      {root, true},
      {root / "missing.dat", false},
      {root / "file.dat" / "below", false},
  };
  for (const auto& c : kExists) {
    EXPECT_EQ(system.PathExists(c.path), c.exists) << c.path;
  }
  const struct {
    fs::path folder;
    bool ok;
  } kCreate[] = {
      {root / "a" / "b & c" / "d", true},
      {root / "a", true},  // exists already
      {root / "file.dat" / "below", false},
  };
  for (const auto& c : kCreate) {
    EXPECT_EQ(system.CreateFolders(c.folder), c.ok) << c.folder;
    EXPECT_EQ(fs::is_directory(c.folder), c.ok) << c.folder;
  }
  fs::remove_all(root);
}

// A launch that fails (a missing program) opens the shell's error box, which
// nobody can close here; the failure paths are covered through the seam.
TEST(VpnSystemWinTest, ElevatedLaunchWaitsAndReportsTheExitCode) {
  const VpnSystemWin system;
  const fs::path system_folder = system.SystemFolder();
  ASSERT_TRUE(fs::exists(system_folder / "cmd.exe")) << system_folder;
  const fs::path work = FreshTempFolder(L"devozore-launch");
  const struct {
    const char* name;
    fs::path program;
    std::wstring parameters;
    LaunchOutcome expected;
  } kCases[] = {
      {"exit 0", system_folder / "cmd.exe", L"/c exit 0", {true, 0, 0}},
      {"exit 7", system_folder / "cmd.exe", L"/c exit 7", {true, 0, 7}},
      {"working folder",
       system_folder / "cmd.exe",
       L"/c if exist here.txt (exit 5) else (exit 6)",
       {true, 0, 5}},
  };
  std::ofstream(work / "here.txt") << "x";
  for (const auto& c : kCases) {
    ElevatedLaunch launch;
    launch.program = c.program;
    launch.parameters = c.parameters;
    launch.working_folder = work;
    const LaunchOutcome outcome = system.RunElevatedAndWait(launch);
    EXPECT_EQ(outcome.launched, c.expected.launched) << c.name;
    EXPECT_EQ(outcome.error_code, c.expected.error_code) << c.name;
    EXPECT_EQ(outcome.exit_code, c.expected.exit_code) << c.name;
  }
  // cmd.exe may still hold its working folder for a moment after it ended.
  std::error_code ignored;
  fs::remove_all(work, ignored);
}

// A service that accepts the connection and never answers: the wait for the
// reply head ends at the request's limits instead of holding the caller for
// ever, as Wine's WinHTTP would without explicit ones. With the limits of the
// window thread's stop the call ends in about a second; the bound only tells
// them from the defaults (30 s and 90 s) on a loaded machine.
TEST(VpnSystemWinTest, PostGivesUpOnAServiceThatNeverAnswers) {
  const win_test::LoopbackProbe silent(/*listen=*/true);
  ASSERT_NE(silent.port(), 0);
  HttpPost post;
  post.user_agent = L"VidevoraDoviror/1.0";
  post.host = L"127.0.0.1";
  post.port = silent.port();
  post.path = L"/stop";
  post.headers = L"Content-Type: application/json\r\n";
  post.limits = VpnManager::kWindowThreadStopLimits;
  const auto began = std::chrono::steady_clock::now();
  const HttpOutcome outcome = VpnSystemWin().PostHttp(post);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(outcome.failed_step, HttpStep::kReceive);
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_GE(took, post.limits.reply - std::chrono::milliseconds(50));
}

// The tables of listening sockets show the two this test opens, IPv4 and
// IPv6 loopback, at their addresses and ports; Wine cannot tell the owner of
// a listener and reports 0.
TEST(VpnSystemWinTest, ListenerTablesShowListenersOfThisProcess) {
  const win_test::LoopbackProbe listener(/*listen=*/true);
  ASSERT_NE(listener.port(), 0);
  const win_test::LoopbackProbe listener6(/*listen=*/true, AF_INET6);
  ASSERT_NE(listener6.port(), 0);

  const TcpListenersOutcome table = VpnSystemWin().ReadTcpListeners();
  ASSERT_TRUE(table.read) << table.error_code;
  const std::array<uint8_t, 16> loopback6 = {0, 0, 0, 0, 0, 0, 0, 0,
                                             0, 0, 0, 0, 0, 0, 0, 1};
  int found = 0;
  int found6 = 0;
  for (const TcpListener& entry : table.listeners) {
    if (!entry.ipv6 && entry.port == listener.port()) {
      ++found;
      EXPECT_EQ(entry.address, 0x7F000001u);
    } else if (entry.ipv6 && entry.port == listener6.port()) {
      ++found6;
      EXPECT_EQ(entry.address6, loopback6);
    } else {
      continue;
    }
    EXPECT_TRUE(entry.owner_process_id == 0 ||
                entry.owner_process_id == GetCurrentProcessId())
        << entry.owner_process_id;
  }
  EXPECT_EQ(found, 1);
  EXPECT_EQ(found6, 1);
}

TEST(VpnSystemWinTest, ProgramFilesIsTheSystemsOwn) {
  const fs::path folder = VpnSystemWin().ProgramFilesFolder();
  wchar_t expected[MAX_PATH] = L"";
  ASSERT_GT(GetEnvironmentVariableW(L"ProgramW6432", expected, MAX_PATH), 0u);
  EXPECT_EQ(folder.wstring(), expected);
}

TEST(VpnSystemWinTest, SleepUntilNeverReturnsEarly) {
  const VpnSystemWin system;
  for (const int ms : {0, 1, 30, 120}) {
    const VpnSystem::Clock::time_point deadline =
        system.Now() + std::chrono::milliseconds(ms);
    system.SleepUntil(deadline);
    EXPECT_GE(system.Now(), deadline) << ms;
  }
}

}  // namespace
}  // namespace devozore
