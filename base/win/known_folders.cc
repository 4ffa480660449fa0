#include "base/win/known_folders.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <knownfolders.h>
#include <shlobj.h>

#include "base/win/scoped_handles.h"

namespace devozore {
namespace {

std::filesystem::path KnownFolder(REFKNOWNFOLDERID id, DWORD flags) {
  wchar_t* raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, flags, nullptr, &raw);
  // The shell's string is freed even when it reports a failure.
  const CoTaskString folder(raw);
  if (FAILED(result) || !folder) return {};
  return std::filesystem::path(folder.get());
}

}  // namespace

std::filesystem::path LocalAppDataFolder() {
  return KnownFolder(FOLDERID_LocalAppData, KF_FLAG_CREATE);
}

std::filesystem::path ProgramFilesFolder() {
  return KnownFolder(FOLDERID_ProgramFilesX64, 0);
}

}  // namespace devozore
