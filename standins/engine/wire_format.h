// The UI side's own small implementation of the channel byte format: it
// encodes the demo UI's method calls and turns answers into readable text.
// It covers the value kinds the demo UI sends (null, booleans, integers,
// doubles, strings, lists, maps) and reads every kind for display. It is
// written independently of the host's codec so that the two check each other.
#ifndef STANDINS_ENGINE_WIRE_FORMAT_H_
#define STANDINS_ENGINE_WIRE_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace standin {

struct WireValue {
  enum class Kind { kNull, kBool, kInt, kDouble, kString, kList, kMap };

  static WireValue Null() { return WireValue(); }
  static WireValue Bool(bool value);
  // Written as a 32-bit integer when it fits, else as a 64-bit one.
  static WireValue Int(int64_t value);
  static WireValue Double(double value);
  static WireValue String(std::string value);
  static WireValue List(std::vector<WireValue> items);
  static WireValue Map(std::vector<std::pair<WireValue, WireValue>> entries);

  Kind kind = Kind::kNull;
  bool boolean = false;
  int64_t integer = 0;
  double real = 0;
  std::string text;
  std::vector<WireValue> items;
  // Written in this order; the reader sorts them by its own rules.
  std::vector<std::pair<WireValue, WireValue>> entries;
};

// The bytes of a method call: the name as a string value, then `arguments`.
std::vector<uint8_t> EncodeMethodCall(const std::string& method,
                                      const WireValue& arguments);

// The method name of an encoded call, or "" when the bytes do not start with
// a string value.
std::string ReadCallMethod(const uint8_t* data, size_t size);

// An answer as one line of text: "(no answer: not implemented)" for the empty
// answer, "ok: VALUE" for a success envelope, "error CODE: MESSAGE" for an
// error envelope, "(malformed answer)" for anything else. Never reads past
// `size`; nesting and element counts are bounded by the bytes present.
std::string DescribeAnswer(const uint8_t* data, size_t size);

}  // namespace standin

#endif  // STANDINS_ENGINE_WIRE_FORMAT_H_
