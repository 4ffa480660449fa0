/*
 * Splits the text into lines, trims each one, and turns every "key=value" line into a map entry.
 * List keys become lists of trimmed, non-empty items. "settings." keys become typed scalars
 * collected into one nested map, and any other key stays a string. LoadVpnParams reads the file
 * first and returns an empty map when it cannot.
 */
#include "vpn_params.h"

#include <sstream>

#include "standins/common/files.h"
#include "standins/common/text.h"

namespace standin {
namespace {

// What surrounds keys, values and list items (a "\r" of a Windows line end
// included).
constexpr char kSpaces[] = " \t\r";

WireValue ListOf(const std::string& joined) {
  std::vector<WireValue> items;
  std::stringstream stream(joined);
  std::string item;
  while (std::getline(stream, item, ',')) {
    item = Trim(item, kSpaces);
    if (!item.empty()) items.push_back(WireValue::String(item));
  }
  return WireValue::List(std::move(items));
}

// Example: "-12" has sign 1, length 3 and only digits after the sign, so it becomes Int(-12); "-"
// alone and "1.5" stay strings. The limit of 18 characters keeps every accepted number within
// int64 range for stoll.
WireValue Scalar(const std::string& text) {
  if (text == "true" || text == "false") return WireValue::Bool(text == "true");
  const size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() > sign && text.size() < 19 &&
      text.find_first_not_of("0123456789", sign) == std::string::npos) {
    return WireValue::Int(std::stoll(text));
  }
  return WireValue::String(text);
}

}  // namespace

WireValue ParseVpnParams(const std::string& text) {
  std::vector<std::pair<WireValue, WireValue>> entries;
  std::vector<std::pair<WireValue, WireValue>> settings;
  std::stringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    line = Trim(line, kSpaces);
    const size_t equals = line.find('=');
    // The "#" test comes after trimming, so indented comments are skipped too. Duplicate keys are
    // all kept, in file order.
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, equals), kSpaces);
    const std::string value = Trim(line.substr(equals + 1), kSpaces);
    if (key.rfind("settings.", 0) == 0) {
      // 9 is the length of "settings.", so "settings.x=1" stores the key "x".
      settings.emplace_back(WireValue::String(key.substr(9)), Scalar(value));
    } else if (key == "servers" || key == "backup_servers" ||
               key == "donotRoute") {
      entries.emplace_back(WireValue::String(key), ListOf(value));
    } else {
      entries.emplace_back(WireValue::String(key), WireValue::String(value));
    }
  }
  // The settings map is appended after every other key, wherever its lines stood in the file.
  if (!settings.empty()) {
    entries.emplace_back(WireValue::String("settings"),
                         WireValue::Map(std::move(settings)));
  }
  return WireValue::Map(std::move(entries));
}

WireValue LoadVpnParams(const std::wstring& path, std::string* error) {
  std::string content;
  if (!ReadFileText(path, &content)) {
    *error = "cannot read " + ToUtf8(path);
    return WireValue::Map({});
  }
  return ParseVpnParams(content);
}

}  // namespace standin
