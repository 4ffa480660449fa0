/*
 * Tests the file helpers against a real file written beside the test executable. TempFile fills it
 * with a repeating byte pattern and removes it when destroyed, and the read cases check where
 * ReadFileText stops relative to its 4096-byte reads and the limit.
 */
#include "standins/common/files.h"

#include <gtest/gtest.h>

#include <string>

#include "standins/common/text.h"

namespace standin {
namespace {

// A file of `size` bytes in the executable's folder, removed afterwards.
class TempFile {
 public:
  TempFile(const std::wstring& name, size_t size)
      : path_(FolderOf(ExecutablePath()) + name) {
    content_.resize(size);
    // Counting modulo 251 keeps the bytes varied and out of step with the 4096-byte read size, so
    // a misplaced chunk would show.
    for (size_t i = 0; i < size; ++i) content_[i] = static_cast<char>(i % 251);
    const File file(_wfopen(path_.c_str(), L"wb"));
    if (file) std::fwrite(content_.data(), 1, content_.size(), file.get());
  }
  ~TempFile() { _wremove(path_.c_str()); }
  const std::wstring& path() const { return path_; }
  const std::string& content() const { return content_; }

 private:
  static std::wstring FolderOf(const std::wstring& path) {
    // Keeps everything up to and including the last separator.
    return path.substr(0, path.find_last_of(L"\\/") + 1);
  }
  std::wstring path_;
  std::string content_;
};

TEST(FilesTest, ExecutablePathNamesThisProgram) {
  const std::string path = ToUtf8(ExecutablePath());
  EXPECT_NE(path.find("standin_common_test.exe"), std::string::npos) << path;
}

TEST(FilesTest, ReadsWholeFilesAndStopsPastTheLimit) {
  // The non-ASCII name checks that wide paths reach the file system intact.
  const TempFile file(L"files_test \u00e9.bin", 10000);
  const struct {
    const char* name;
    size_t limit;
    size_t expected;
  } kCases[] = {
      {"whole file", static_cast<size_t>(-1), 10000},
      {"limit on a read boundary", 4096, 4096},
      {"limit one past it: one more read", 4097, 8192},
      {"limit beyond the end", 20000, 10000},
  };
  for (const auto& c : kCases) {
    // Starting from stale text checks that ReadFileText clears the string first.
    std::string text = "stale";
    ASSERT_TRUE(ReadFileText(file.path(), &text, c.limit)) << c.name;
    EXPECT_EQ(text, file.content().substr(0, c.expected)) << c.name;
  }
}

TEST(FilesTest, MissingFileIsFalseAndEmpty) {
  std::string text = "stale";
  EXPECT_FALSE(ReadFileText(L"Z:\\no such folder\\no such file", &text));
  EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace standin
