// Bytes written as hex text and back, for tests and benchmarks that state
// bytes as text, and the bytes of plain text. Two forms: spaced, upper case
// with one space between bytes
// ("0D 01 07"), in which the codec tests write the bytes they expect; and
// packed, lower case without spaces and "-" for no bytes ("0d0107"), the form
// of the engine's driver lines and of the service stand-in's request log.
#ifndef UI_TESTING_HEX_H_
#define UI_TESTING_HEX_H_

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
namespace testing {

enum class HexForm { kSpaced, kPacked };

// `size` bytes at `data` as hex text in `form`.
inline std::string Hex(const uint8_t* data, size_t size,
                       HexForm form = HexForm::kSpaced) {
  const char* const digits =
      form == HexForm::kSpaced ? "0123456789ABCDEF" : "0123456789abcdef";
  if (size == 0 && form == HexForm::kPacked) return "-";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    if (i != 0 && form == HexForm::kSpaced) hex += ' ';
    hex += digits[data[i] >> 4];
    hex += digits[data[i] & 0x0F];
  }
  return hex;
}

inline std::string Hex(const std::vector<uint8_t>& bytes,
                       HexForm form = HexForm::kSpaced) {
  return Hex(bytes.data(), bytes.size(), form);
}

// The bytes that `hex` spells, in either form: pairs of digits of either
// case, spaces ignored, "-" for none. Throws std::invalid_argument for any
// other character or an odd number of digits.
inline std::string FromHex(std::string_view hex) {
  const auto value = [&](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("not hex: " + std::string(hex));
  };
  std::string bytes;
  if (hex == "-") return bytes;
  int high = -1;  // the first digit of a pair, while the second is awaited
  for (const char c : hex) {
    if (c == ' ') continue;
    if (high < 0) {
      high = value(c);
    } else {
      bytes += static_cast<char>(high * 16 + value(c));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd hex: " + std::string(hex));
  return bytes;
}

// The same bytes as a byte vector.
inline std::vector<uint8_t> Bytes(std::string_view hex) {
  const std::string bytes = FromHex(hex);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The bytes of `text` as they stand, for text inside expected bytes
// ("INVALID_ARGUMENTS" is 0x49 0x4E ...).
inline std::vector<uint8_t> Ascii(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace testing
}  // namespace ui

#endif  // UI_TESTING_HEX_H_
