// Files as the stand-ins use them: a stdio file that closes itself, the
// executable's own path (their default data and log files sit beside it),
// and whole small files read into memory.
#ifndef STANDINS_COMMON_FILES_H_
#define STANDINS_COMMON_FILES_H_

#include <cstddef>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

namespace standin {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
// Sole owner of an open stdio file; null when the open failed.
using File = std::unique_ptr<FILE, FileCloser>;

// The full path of this process's executable; "" when Windows cannot give
// it. Any thread.
std::wstring ExecutablePath();

// Reads the file at `path` into `text` from its start until its end, or
// until `limit` or more bytes are held (a read adds at most 4096 bytes, so a
// larger file is cut within 4 KiB past `limit`). False, with `text` empty,
// when the file cannot be opened. Any thread.
bool ReadFileText(const std::wstring& path, std::string* text,
                  size_t limit = std::numeric_limits<size_t>::max());

}  // namespace standin

#endif  // STANDINS_COMMON_FILES_H_
