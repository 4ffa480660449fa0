// System DLLs that are not Known DLLs (dwmapi, winhttp, iphlpapi, dbghelp) are
// bound at run time from the system folder only, never through the import
// table: for an imported DLL Windows searches the program's folder first, so
// a copy planted beside the program (in a Downloads folder where the zip was
// unpacked, say) would run inside it. A library loaded here stays loaded for
// the life of the process; callers bind its functions with
// DEVOZORE_FIND_FUNCTION and keep them in a static, so each DLL is loaded
// once.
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

// The export `name` of `library` as a `Function*`, or null when `library` is
// null or has no such export. Any thread may call it. Callers bind a declared
// system function through DEVOZORE_FIND_FUNCTION below, which takes the type
// and the name from one spelling; a direct call is left for an export that
// no header declares.
template <typename Function>
Function* FindFunction(HMODULE library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<Function*>(
      reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace devozore

// The export `Name` of `library` as a pointer of the type the system headers
// declare for `Name` (`decltype(Name)*`), or null as FindFunction gives it:
// the name is written once, so the type and the looked-up string cannot
// drift apart. `Name` is the export itself (WinHttpOpen, MiniDumpWriteDump),
// never a generic macro that the headers map to its A or W form: the string
// is taken before expansion and would name no export.
#define DEVOZORE_FIND_FUNCTION(library, Name) \
  (::devozore::FindFunction<decltype(Name)>((library), #Name))

#endif  // BASE_WIN_SYSTEM_LIBRARY_H_
