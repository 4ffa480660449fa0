/*
 * Converts text between UTF-8 and UTF-16 with the Windows code-page calls and trims chosen
 * characters from both ends of a string.
 */
#include "standins/common/text.h"

#include <windows.h>

namespace standin {

std::string ToUtf8(const std::wstring& text) {
  // Empty input returns at once, without a call to the converter.
  if (text.empty()) return "";
  // Two calls: the first, with no buffer, answers the length needed; the second fills a string of
  // that length.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                       static_cast<int>(text.size()), nullptr,
                                       0, nullptr, nullptr);
  if (size <= 0) return "";
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      &out[0], size, nullptr, nullptr);
  return out;
}

std::wstring ToWide(const std::string& text) {
  if (text.empty()) return L"";
  const int size = MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return L"";
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      &out[0], size);
  return out;
}

std::string Trim(const std::string& text, const char* spaces) {
  const size_t begin = text.find_first_not_of(spaces);
  if (begin == std::string::npos) return "";
  // Once `begin` is found a last non-space exists too; "\tkey = value " with " \t" gives begin 1
  // and last 11, so 11 characters.
  return text.substr(begin, text.find_last_not_of(spaces) - begin + 1);
}

}  // namespace standin
