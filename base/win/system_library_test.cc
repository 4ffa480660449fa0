/*
 * Tests the system-folder loader, typed export lookup and the restricted DLL search by planting
 * copies of a marker DLL that sits beside the test program, then checking which loads find them.
 * PlantedCopy copies it under a chosen name and, at scope end, removes both the copy and a
 * matching ".loaded" file. Names carry the process id, so two test processes never plant the same
 * file.
 */
#include "base/win/system_library.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <filesystem>
#include <string>

namespace devozore {
namespace {

namespace fs = std::filesystem;

// The path of `module`, or of this program for null, cut to the length the call returns so nothing
// past it enters the path.
fs::path ModulePath(HMODULE module) {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, buffer, MAX_PATH);
  return fs::path(std::wstring(buffer, length));
}

fs::path SystemFolder() {
  wchar_t buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  return fs::path(std::wstring(buffer, length));
}

// Windows folder names compare without case, so both sides are lowered before the comparison.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// A copy of the marker DLL under `name` in `folder`, removed again at the
// end of the test.
class PlantedCopy {
 public:
  PlantedCopy(const fs::path& folder, const std::wstring& name)
      : path_(folder / name) {
    // overwrite_existing replaces a copy left by an earlier run instead of throwing.
    fs::copy_file(ModulePath(nullptr).parent_path() / DEVOZORE_PLANTED_DLL,
                  path_, fs::copy_options::overwrite_existing);
  }
  ~PlantedCopy() {
    std::error_code ignored;
    fs::remove(path_, ignored);
    // The error_code forms keep the destructor from throwing when a file is missing or in use.
    fs::remove(path_.wstring() + L".loaded", ignored);
  }

 private:
  const fs::path path_;
};

TEST(LoadSystemLibraryTest, LoadsFromTheSystemFolderOnly) {
  const HMODULE dwmapi = LoadSystemLibrary(L"dwmapi.dll");
  ASSERT_NE(dwmapi, nullptr);
  EXPECT_EQ(Lower(ModulePath(dwmapi).parent_path().wstring()),
            Lower(SystemFolder().wstring()));

  // Only beside the program: a plain search finds it, this never does.
  const std::wstring name =
      L"devozore_beside_" + std::to_wstring(GetCurrentProcessId()) + L".dll";
  const PlantedCopy beside(ModulePath(nullptr).parent_path(), name);
  // Clearing the error first makes the check below see only this load's error.
  SetLastError(0);
  EXPECT_EQ(LoadSystemLibrary(name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // The plain load proves the copy is findable, so the refusal above comes from the system-folder
  // restriction.
  const HMODULE found = LoadLibraryW(name.c_str());
  EXPECT_NE(found, nullptr);
  if (found != nullptr) FreeLibrary(found);
}

TEST(FindFunctionTest, FindsTypedExportsOrNull) {
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  decltype(GetCurrentProcessId)* const process_id =
      DEVOZORE_FIND_FUNCTION(kernel32, GetCurrentProcessId);
  ASSERT_NE(process_id, nullptr);
  EXPECT_EQ(process_id(), GetCurrentProcessId());
  // No header declares it, so only the string form can ask for it.
  EXPECT_EQ(FindFunction<void()>(kernel32, "NoSuchDevozoreExport"), nullptr);
  EXPECT_EQ(DEVOZORE_FIND_FUNCTION(nullptr, GetCurrentProcessId), nullptr);
}

// Process-wide and not undone: the last check of this program.
TEST(RestrictDllSearchTest, TheWorkingFolderIsNoLongerSearched) {
  wchar_t temp[MAX_PATH];
  const DWORD temp_length = GetTempPathW(MAX_PATH, temp);
  const fs::path working =
      fs::path(std::wstring(temp, temp_length)) /
      (L"devozore-dll-search-" + std::to_wstring(GetCurrentProcessId()));
  fs::create_directories(working);
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(working.c_str()));
  const std::wstring before = L"devozore_working_before.dll";
  const std::wstring after = L"devozore_working_after.dll";
  {
    const PlantedCopy before_copy(working, before);
    const PlantedCopy after_copy(working, after);
    // Before the restriction a plain load finds the working-folder copy, which gives the later
    // refusal its meaning.
    const HMODULE found = LoadLibraryW(before.c_str());
    EXPECT_NE(found, nullptr);
    if (found != nullptr) FreeLibrary(found);

    EXPECT_TRUE(RestrictDllSearchToProgramAndSystem());
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(after.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // The program's own folder stays searched, for the engine and plug-ins.
    const std::wstring beside = L"devozore_beside_after_" +
                                std::to_wstring(GetCurrentProcessId()) +
                                L".dll";
    const PlantedCopy beside_copy(ModulePath(nullptr).parent_path(), beside);
    const HMODULE program_dll = LoadLibraryW(beside.c_str());
    EXPECT_NE(program_dll, nullptr);
    if (program_dll != nullptr) FreeLibrary(program_dll);
  }
  // Restores the old working folder first, because the temporary one cannot be deleted while it is
  // current.
  SetCurrentDirectoryW(previous);
  std::error_code ignored;
  fs::remove_all(working, ignored);
}

}  // namespace
}  // namespace devozore
