// UTF-8 checks and conversions for text that leaves the host: the paths it
// reports or sends to the service, and the strings it writes into JSON.
// A UTF-16 path holding an unpaired surrogate has no UTF-8 form; it is
// converted to the empty string, which every caller treats as "no path"
// (GetLogFilePath answers empty, the start request leaves the field out), so
// the host never reports or sends a path other than the real one.
#ifndef BASE_UTF8_TEXT_H_
#define BASE_UTF8_TEXT_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace devozore {

// True when `text` is well-formed UTF-8: no stray continuation bytes, no
// truncated or overlong sequences, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// The length (2 to 4) of the well-formed multi-byte sequence that starts at
// `text[0]`, or 0 when there is none there (ASCII bytes give 0 too).
size_t Utf8SequenceLength(std::string_view text);

// UTF-16 to UTF-8. Returns the empty string when `text` holds an unpaired
// surrogate.
std::string Utf16ToUtf8(std::u16string_view text);
#ifdef _WIN32
// The same for Windows' wide text, which is UTF-16: the command line's
// arguments, paths.
std::string Utf16ToUtf8(std::wstring_view text);
#endif

// The UTF-8 form of `path`, or the empty string when it has none (an unpaired
// surrogate on Windows, bytes that are not UTF-8 elsewhere).
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace devozore

#endif  // BASE_UTF8_TEXT_H_
