// Bytes written as hex text, the form in which the codec tests state the
// bytes they expect.
#ifndef CLIENT_TESTING_HEX_H_
#define CLIENT_TESTING_HEX_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace ui {
namespace testing {

// "0D 01 07" (spaces optional) as bytes.
inline std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd hex: " + hex);
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(
        static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Bytes as "0D 01 07", upper case, one space between bytes.
inline std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string hex;
  char byte[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(byte, sizeof(byte), i == 0 ? "%02X" : " %02X", bytes[i]);
    hex += byte;
  }
  return hex;
}

}  // namespace testing
}  // namespace ui

#endif  // CLIENT_TESTING_HEX_H_
