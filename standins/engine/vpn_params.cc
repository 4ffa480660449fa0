#include "vpn_params.h"

#include <cstdio>
#include <memory>
#include <sstream>

#include "standins/common/text.h"

namespace standin {
namespace {

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

WireValue ListOf(const std::string& joined) {
  std::vector<WireValue> items;
  std::stringstream stream(joined);
  std::string item;
  while (std::getline(stream, item, ',')) {
    item = Trim(item);
    if (!item.empty()) items.push_back(WireValue::String(item));
  }
  return WireValue::List(std::move(items));
}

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
    line = Trim(line);
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    if (key.rfind("settings.", 0) == 0) {
      settings.emplace_back(WireValue::String(key.substr(9)), Scalar(value));
    } else if (key == "servers" || key == "backup_servers" ||
               key == "donotRoute") {
      entries.emplace_back(WireValue::String(key), ListOf(value));
    } else {
      entries.emplace_back(WireValue::String(key), WireValue::String(value));
    }
  }
  if (!settings.empty()) {
    entries.emplace_back(WireValue::String("settings"),
                         WireValue::Map(std::move(settings)));
  }
  return WireValue::Map(std::move(entries));
}

WireValue LoadVpnParams(const std::wstring& path, std::string* error) {
  const std::unique_ptr<FILE, int (*)(FILE*)> file(_wfopen(path.c_str(), L"rb"),
                                                   &std::fclose);
  if (!file) {
    *error = "cannot read " + ToUtf8(path);
    return WireValue::Map({});
  }
  std::string content;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    content.append(buffer, n);
  }
  return ParseVpnParams(content);
}

}  // namespace standin
