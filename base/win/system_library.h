// System DLLs that are not Known DLLs (dwmapi, winhttp, iphlpapi, dbghelp) are
// bound at run time from the system folder only, never through the import
// table: for an imported DLL Windows searches the program's folder first, so
// a copy planted beside the program (in a Downloads folder where the zip was
// unpacked, say) would run inside it. A library loaded here stays loaded for
// the life of the process; callers keep what they bind in a static, so each
// DLL is loaded once.
#ifndef BASE_WIN_SYSTEM_LIBRARY_H_
#define BASE_WIN_SYSTEM_LIBRARY_H_

#include <windows.h>

namespace devozore {

// Makes every later run-time load of this process search the program's
// folder and the system folder only: never the working folder nor PATH.
// The engine and the plug-ins stay loadable beside the program. Called first
// thing in the process entry, on the main thread, before any other load.
// Returns false when the system refuses; the loads then keep the system's
// default search.
bool RestrictDllSearchToProgramAndSystem();

// Loads `file_name` (a bare file name such as L"dwmapi.dll") from the system
// folder, whatever the program's folder, the working folder or PATH hold.
// Any thread may call it. Returns null, with GetLastError set, when the
// system folder has no such DLL or it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* file_name);

// The export `name` of `library` as a `Function*` (for instance
// `decltype(WinHttpOpen)`, which checks the type against the system's
// declaration), or null when `library` is null or has no such export.
template <typename Function>
Function* FindFunction(HMODULE library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<Function*>(
      reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace devozore

#endif  // BASE_WIN_SYSTEM_LIBRARY_H_
