#include "standins/common/json_escape.h"

#include <cstddef>
#include <cstdio>

namespace standin {
namespace {

// Length of the well-formed UTF-8 sequence that starts at text[i] (2 to 4),
// or 0 when the bytes there are not one (overlong forms, surrogates and code
// points above U+10FFFF included).
size_t Utf8SequenceLength(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) {
    return static_cast<unsigned char>(text[k]);
  };
  const unsigned char lead = byte(i);
  size_t length = 0;
  // Allowed range of the second byte; only certain lead bytes narrow it.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // 0xC0 and 0xC1 could only start overlong two-byte forms, so the range begins at 0xC2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
    // would encode a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // After 0xF0 a second byte below 0x90 is overlong; after 0xF4 one above 0x8F goes past
    // U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes (0x80 to 0xBF) and leads 0xF5 and up never start a sequence.
    return 0;
  }
  // A sequence cut off by the end of the text is not one.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string EscapeJson(const std::string& text, BackspaceFormFeed form) {
  const bool short_b_f = form == BackspaceFormFeed::kShortEscapes;
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t length = Utf8SequenceLength(text, i);
      if (length == 0) {
        // One byte is replaced at a time, so "\xe2\x82" at the end gives two replacements: the
        // lead fails, then the lone continuation byte does.
        out += "\\ufffd";
        ++i;
      } else {
        out.append(text, i, length);
        i += length;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\b' && short_b_f) {
      out += "\\b";
    } else if (c == '\f' && short_b_f) {
      out += "\\f";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      // Only bytes below 0x80 get here, so the six characters plus the terminator fit in 8.
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

}  // namespace standin
