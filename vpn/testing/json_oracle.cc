/*
 * Parses `text` with nlohmann's ordered_json, exceptions off, while a parse callback records every
 * key. A parse error, a non-object, a repeated key or a value that is neither string nor boolean
 * gives nullopt; otherwise the members come back in written order.
 */
#include "vpn/testing/json_oracle.h"

#include <nlohmann/json.hpp>
#include <set>

namespace devozore {

std::optional<JsonMembers> ParseFlatJsonObject(std::string_view text) {
  using Json = nlohmann::ordered_json;
  // The parser keeps the last of two equal keys; the callback sees them all.
  std::multiset<std::string> keys;
  const Json::parser_callback_t record_keys =
      [&keys](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key) {
          keys.insert(parsed.get<std::string>());
        }
        return true;
      };
  const Json object = Json::parse(text.begin(), text.end(), record_keys,
                                  /*allow_exceptions=*/false);
  // Repeated keys show up as a count mismatch: {"a":"b","a":"c"} records two keys, but the object
  // keeps only one.
  if (object.is_discarded() || !object.is_object() ||
      keys.size() != object.size()) {
    return std::nullopt;
  }
  JsonMembers members;
  for (const auto& [key, value] : object.items()) {
    if (value.is_string()) {
      members.emplace_back(key, "\"" + value.get<std::string>());
    } else if (value.is_boolean()) {
      members.emplace_back(key, value.get<bool>() ? "true" : "false");
    } else {
      return std::nullopt;
    }
  }
  return members;
}

}  // namespace devozore
