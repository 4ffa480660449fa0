// Small helpers shared by the tests of the Windows edge that run under Wine:
// the test program's folder, the shipped service folder, fresh temporary
// folders and whole-file reads and writes. Header only; test code only.
#ifndef VPN_TESTING_VPN_SYSTEM_WIN_TEST_SUPPORT_H_
#define VPN_TESTING_VPN_SYSTEM_WIN_TEST_SUPPORT_H_

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace devozore {
namespace win_test {

// The folder of the running test program.
inline std::filesystem::path ExeFolder() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, length)).parent_path();
}

#ifdef DEVOZORE_SERVICE_DIR_FROM_TEST
// The build's service folder: devozore_service.exe, install_service.bat and
// the two data files, as they are shipped.
inline std::filesystem::path ShippedServiceFolder() {
  return ExeFolder() / DEVOZORE_SERVICE_DIR_FROM_TEST;
}
#endif

// An empty folder `name`-<process id> in the temporary folder.
inline std::filesystem::path FreshTempFolder(const std::wstring& name) {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, buffer);
  const std::filesystem::path folder =
      std::filesystem::path(std::wstring(buffer, length)) /
      (name + L"-" + std::to_wstring(GetCurrentProcessId()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// The file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& path,
                      const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace win_test
}  // namespace devozore

#endif  // VPN_TESTING_VPN_SYSTEM_WIN_TEST_SUPPORT_H_
