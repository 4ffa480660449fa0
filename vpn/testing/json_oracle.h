// The JSON oracle of the VPN tests: nlohmann-json's strict parser (RFC 8259),
// which shares no code with the host's own JSON writer, reading the flat
// objects the start request writes.
#ifndef VPN_TESTING_JSON_ORACLE_H_
#define VPN_TESTING_JSON_ORACLE_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devozore {

// Members in the order written: the key and its value, a string value marked
// by a leading '"' and then its decoded bytes, a boolean as "true" or
// "false".
using JsonMembers = std::vector<std::pair<std::string, std::string>>;

// The members of `text` when it is exactly one strict JSON object (valid
// UTF-8, no raw control characters, known escapes only, surrogate escapes in
// pairs, nothing after it) whose keys are unique and whose values are strings
// or booleans; nullopt for anything else.
std::optional<JsonMembers> ParseFlatJsonObject(std::string_view text);

}  // namespace devozore

#endif  // VPN_TESTING_JSON_ORACLE_H_
