#include "standins/common/files.h"

#include <windows.h>

namespace standin {

std::wstring ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    // Zero means GetModuleFileNameW failed.
    if (n == 0) return L"";
    // A count equal to the buffer size means the path was cut; for a 300-character path the
    // 260-character buffer is doubled to 520 and the second call fits.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

bool ReadFileText(const std::wstring& path, std::string* text, size_t limit) {
  text->clear();
  const File file(_wfopen(path.c_str(), L"rb"));
  if (!file) return false;
  char chunk[4096];
  size_t n = 0;
  // The limit is checked before each read, so the last chunk can carry the text past it.
  while (text->size() < limit &&
         (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    text->append(chunk, n);
  }
  return true;
}

}  // namespace standin
