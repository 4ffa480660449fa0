// Hex text for byte strings: the stand-ins log bytes as lower-case hex and
// take bytes from the test driver as hex. Plain C++, no Windows calls.
#ifndef STANDINS_COMMON_HEX_H_
#define STANDINS_COMMON_HEX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

// Lower-case hex of the bytes, two digits each; "" for none. Any thread.
std::string ToHex(const uint8_t* data, size_t size);

// Parses hex digits (either case; "-" means no bytes) into `out`. False, with
// `out` untouched, for an odd length or a character that is not a hex digit.
bool ParseHex(const std::string& hex, std::vector<uint8_t>* out);

}  // namespace standin

#endif  // STANDINS_COMMON_HEX_H_
