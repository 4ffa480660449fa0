#include "base/win/known_folders.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <knownfolders.h>
#include <shlobj.h>

#include "base/win/scoped_handles.h"

namespace devozore {

std::filesystem::path LocalAppDataFolder() {
  wchar_t* raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData,
                                              KF_FLAG_CREATE, nullptr, &raw);
  // The shell's string is freed even when it reports a failure.
  const CoTaskString folder(raw);
  if (FAILED(result) || !folder) return {};
  return std::filesystem::path(folder.get());
}

}  // namespace devozore
