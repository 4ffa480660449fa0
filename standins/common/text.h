// UTF-8 and UTF-16 conversions at the stand-ins' Windows calls.
#ifndef STANDINS_COMMON_TEXT_H_
#define STANDINS_COMMON_TEXT_H_

#include <string>

namespace standin {

// Invalid input converts with replacement characters; never fails. Any
// thread.
std::string ToUtf8(const std::wstring& text);
std::wstring ToWide(const std::string& text);

}  // namespace standin

#endif  // STANDINS_COMMON_TEXT_H_
