/*
 * Converts between bytes and hex text. ToHex writes two lower-case digits per byte, high nibble
 * first; ParseHex reads digits in pairs of either case and commits the bytes only once every pair
 * has parsed.
 */
#include "standins/common/hex.h"

#include <utility>

namespace standin {

std::string ToHex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High nibble first: 0x7f gives "7" then "f".
    hex += kDigits[data[i] >> 4];
    hex += kDigits[data[i] & 0x0F];
  }
  return hex;
}

bool ParseHex(const std::string& hex, std::vector<uint8_t>* out) {
  // "-" is the written form of no bytes.
  if (hex == "-") {
    out->clear();
    return true;
  }
  if (hex.size() % 2 != 0) return false;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Bytes go into a local vector so `out` stays untouched when a later pair fails; "00Ff" yields
  // {0x00, 0xFF}.
  std::vector<uint8_t> bytes(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = digit(hex[2 * i]);
    const int low = digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  *out = std::move(bytes);
  return true;
}

}  // namespace standin
