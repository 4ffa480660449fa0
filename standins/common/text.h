// Small text helpers of the stand-ins: UTF-8 and UTF-16 conversions at their
// Windows calls, and trimming for their key=value files and HTTP headers.
#ifndef STANDINS_COMMON_TEXT_H_
#define STANDINS_COMMON_TEXT_H_

#include <string>

namespace standin {

// Invalid input converts with replacement characters; never fails. Any
// thread.
std::string ToUtf8(const std::wstring& text);
std::wstring ToWide(const std::string& text);

// `text` without the leading and trailing characters that are in `spaces`;
// "" when it holds nothing else.
std::string Trim(const std::string& text, const char* spaces);

}  // namespace standin

#endif  // STANDINS_COMMON_TEXT_H_
