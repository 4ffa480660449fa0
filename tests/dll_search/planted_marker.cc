// A DLL that proves it was loaded: when a process maps it, it appends that
// process's program path and a line feed to "<its own path>.loaded". Copies
// of it stand in for system DLLs planted beside a program or in its working
// folder. It exports nothing, so a program that finds it instead of the
// system's DLL gets no function from it.
#include <windows.h>

#include <cwchar>

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void*) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  constexpr wchar_t kSuffix[] = L".loaded";
  wchar_t marker[MAX_PATH + sizeof kSuffix / sizeof kSuffix[0]];
  const DWORD length = GetModuleFileNameW(module, marker, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  wcscpy(marker + length, kSuffix);
  char program[MAX_PATH + 1];
  DWORD program_length = GetModuleFileNameA(nullptr, program, MAX_PATH);
  program[program_length++] = '\n';
  const HANDLE file =
      CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return TRUE;
  DWORD written = 0;
  WriteFile(file, program, program_length, &written, nullptr);
  CloseHandle(file);
  return TRUE;
}
