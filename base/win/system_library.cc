#include "base/win/system_library.h"

namespace devozore {

bool RestrictDllSearchToProgramAndSystem() {
  const bool restricted =
      SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                               LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
  // Also takes the working folder out of the search of loads that do not
  // follow the default directories.
  SetDllDirectoryW(L"");
  return restricted;
}

HMODULE LoadSystemLibrary(const wchar_t* file_name) {
  return LoadLibraryExW(file_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace devozore
