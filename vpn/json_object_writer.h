// JsonObjectWriter: one compact JSON object, written field by field without a
// JSON library, with the user interface's string lists as comma-joined text.
// The start request (start_request.h) writes its body with it.
#ifndef VPN_JSON_OBJECT_WRITER_H_
#define VPN_JSON_OBJECT_WRITER_H_

#include <string>
#include <string_view>

#include "ui/encodable_value.h"

namespace devozore {

// Appends fields to one JSON object. Keys are trusted constants and written as
// they are; string values are escaped so that the object always parses as
// strict JSON: quote and backslash are escaped, tab, line feed and carriage
// return as \t, \n and \r, every other byte below 0x20 as \u00XX, everything
// else (including multi-byte UTF-8) byte for byte. A string that is not
// UTF-8 cannot be written as JSON: it is dropped like an empty one (no field,
// or no list element). Not thread-safe; one writer per body.
class JsonObjectWriter {
 public:
  JsonObjectWriter();

  // Writes nothing at all when `value` is empty or not UTF-8.
  void AppendStringField(std::string_view key, std::string_view value);
  // Writes `key` with the kept elements of `list` joined with "," (no
  // spaces; commas inside an element are not escaped). An element is kept
  // when it is a non-empty string that is valid UTF-8; numbers, booleans,
  // nested lists, maps, null, empty strings and bytes that are not UTF-8 are
  // dropped. Writes nothing at all, and returns false, when no element is
  // kept or `list` is not a list.
  bool AppendJoinedListField(std::string_view key,
                             const ui::EncodableValue& list);
  void AppendBoolField(std::string_view key, bool value);
  // The complete object: "{", the fields, "}".
  std::string Finish() &&;

 private:
  void BeginField(std::string_view key);

  std::string object_;
  bool first_field_ = true;
};

}  // namespace devozore

#endif  // VPN_JSON_OBJECT_WRITER_H_
