// The writer of the start request's JSON body: one compact JSON object, built
// field by field without a JSON library, and the helpers that turn the user
// interface's string lists into comma-joined text. VpnManager's
// BuildStartPayload (start_payload.cc) drives them in the body's fixed order.
#ifndef VPN_START_PAYLOAD_H_
#define VPN_START_PAYLOAD_H_

#include <string>
#include <string_view>
#include <vector>

#include "client/encodable_value.h"

namespace devozore {

// Appends fields to one JSON object. Keys are trusted constants and written as
// they are; string values are escaped so that the object always parses as
// strict JSON: quote and backslash are escaped, tab, line feed and carriage
// return as \t, \n and \r, every other byte below 0x20 as \u00XX, everything
// else (including multi-byte UTF-8) byte for byte. Callers hand in valid
// UTF-8 only. Not thread-safe; one writer per body.
class JsonObjectWriter {
 public:
  // Writes nothing at all when `value` is empty.
  void AppendStringField(std::string_view key, std::string_view value);
  void AppendBoolField(std::string_view key, bool value);
  // The complete object: "{", the fields, "}".
  std::string Finish() &&;

 private:
  void BeginField(std::string_view key);

  std::string fields_;
  bool first_field_ = true;
};

// The elements of `value` that are non-empty, valid UTF-8 strings, in order.
// A value that is not an EncodableList gives an empty list; elements of any
// other kind, and strings that are not UTF-8, are dropped.
std::vector<std::string_view> ToStringList(const ui::EncodableValue& value);

// The strings joined with "," (no spaces, no escaping of inner commas).
std::string JoinList(const std::vector<std::string_view>& items);

}  // namespace devozore

#endif  // VPN_START_PAYLOAD_H_
