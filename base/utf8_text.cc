/*
 * Checks UTF-8 and converts UTF-16 and native paths to it. On Windows PathToUtf8 decodes the wide
 * path with the shared UTF-16 loop, which pairs surrogates and hands each code point to
 * AppendUtf8; elsewhere it returns the path's bytes only when IsValidUtf8, stepping through
 * Utf8SequenceLength, accepts them. Every failure gives the empty string, never a partial result.
 */
#include "base/utf8_text.h"

#include <cstdint>
#include <type_traits>

namespace devozore {
namespace {

// Picks 1 to 4 bytes by range, so U+20AC gives E2 82 AC. Its only caller never passes a lone
// surrogate.
void AppendUtf8(uint32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Works on any string of 16-bit units (std::wstring on Windows).
template <typename Unit>
std::string Utf16UnitsToUtf8(std::basic_string_view<Unit> text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The uint16_t cast maps each unit to 0..0xFFFF, whatever the unit type's signedness.
    uint32_t unit = static_cast<uint16_t>(text[i]);
    if (IsHighSurrogate(unit)) {
      if (i + 1 == text.size() ||
          !IsLowSurrogate(static_cast<uint16_t>(text[i + 1]))) {
        // A high surrogate at the end or before a non-low unit empties the whole result.
        return {};
      }
      const uint32_t low = static_cast<uint16_t>(text[++i]);
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; the ++i above consumed the low
      // unit.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    } else if (IsLowSurrogate(unit)) {
      return {};
    }
    AppendUtf8(unit, &out);
  }
  return out;
}

#ifdef _WIN32
std::string NativeToUtf8(const std::wstring& native) {
  return Utf16ToUtf8(std::wstring_view(native));
}
#else
std::string NativeToUtf8(const std::string& native) {
  // Paths here are bytes, kept only when they already form UTF-8.
  return IsValidUtf8(native) ? native : std::string();
}
#endif

}  // namespace

size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length;
  uint32_t code_point;
  uint32_t smallest;
  // Lead patterns 110xxxxx, 1110xxxx and 11110xxx; ASCII, continuation bytes and F8 to FF give 0.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    if ((next & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  // Rejects overlong forms (C0 AF builds 0x2F, below 0x80), values past U+10FFFF and encoded
  // surrogates.
  if (code_point < smallest || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return 0;
  }
  return length;
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // ASCII is skipped here because Utf8SequenceLength returns 0 for it.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t length = Utf8SequenceLength(text.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  return Utf16UnitsToUtf8(text);
}

#ifdef _WIN32
std::string Utf16ToUtf8(std::wstring_view text) {
  static_assert(sizeof(wchar_t) == 2, "wide text is UTF-16");
  return Utf16UnitsToUtf8(text);
}
#endif

std::string PathToUtf8(const std::filesystem::path& path) {
  return NativeToUtf8(path.native());
}

}  // namespace devozore
