// UTF-8 and UTF-16 conversions at the stand-in's Windows calls.
#ifndef STANDINS_ENGINE_TEXT_CONVERT_H_
#define STANDINS_ENGINE_TEXT_CONVERT_H_

#include <string>

namespace standin {

// Invalid input converts with replacement characters; never fails.
std::string ToUtf8(const std::wstring& text);
std::wstring ToWide(const std::string& text);

}  // namespace standin

#endif  // STANDINS_ENGINE_TEXT_CONVERT_H_
