/*
 * Turns the map of start arguments into the JSON object the service's start request carries.
 * BuildStartPayload first rejects a missing or empty server list and a missing, empty, non-string
 * or non-UTF-8 token. It then writes each field through JsonObjectWriter, which joins fields with
 * commas and escapes string values, and Finish wraps them in braces. String fields whose text ends
 * up empty are left out, so unusable optional arguments drop from the object instead of failing.
 * List arguments keep only their usable strings and are written as one comma-joined string.
 */
#include "vpn/start_payload.h"

#include <variant>

#include "vpn/service_contract.h"
#include "vpn/utf8_text.h"
#include "vpn/vpn_manager.h"

namespace devozore {
namespace {

void AppendEscaped(std::string_view value, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : value) {
    switch (c) {
      case '\t':
        out->append("\\t");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out->append("\\u00");
          out->push_back(kHex[(c >> 4) & 0x0F]);
          out->push_back(kHex[c & 0x0F]);
        } else {
          out->push_back(c);
        }
    }
  }
}

// Returns a pointer into `map`, which stays valid only as long as the map does, or nullptr when
// the key is absent.
const ui::EncodableValue* Find(const ui::EncodableMap& map, const char* key) {
  const auto it = map.find(ui::EncodableValue(key));
  return it == map.end() ? nullptr : &it->second;
}

// A string value that may be written: present, a string and valid UTF-8;
// anything else gives the empty text, which writes no field.
std::string_view WritableString(const ui::EncodableValue* value) {
  const auto* text = value ? std::get_if<std::string>(value) : nullptr;
  return text && IsValidUtf8(*text) ? std::string_view(*text)
                                    : std::string_view();
}

bool IsBoolOrInteger(const ui::EncodableValue& value) {
  return value.IsBool() || value.IsInt32() || value.IsInt64();
}

// A boolean true, or a 32-bit or 64-bit integer other than 0.
bool CountsAsTrue(const ui::EncodableValue& value) {
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  if (const auto* number = std::get_if<int32_t>(&value)) return *number != 0;
  if (const auto* number = std::get_if<int64_t>(&value)) return *number != 0;
  return false;
}

}  // namespace

// Each field except the first is preceded by a comma. The key itself is written without escaping.
void JsonObjectWriter::BeginField(std::string_view key) {
  if (!first_field_) fields_.push_back(',');
  first_field_ = false;
  fields_.push_back('"');
  fields_.append(key);
  fields_.append("\":");
}

void JsonObjectWriter::AppendStringField(std::string_view key,
                                         std::string_view value) {
  // An empty value writes no field at all, so an empty joined list or a rejected string leaves its
  // key out of the object.
  if (value.empty()) return;
  BeginField(key);
  fields_.push_back('"');
  AppendEscaped(value, &fields_);
  fields_.push_back('"');
}

void JsonObjectWriter::AppendBoolField(std::string_view key, bool value) {
  BeginField(key);
  fields_.append(value ? "true" : "false");
}

// The rvalue qualifier makes Finish a last call on a writer being given up. For example, one
// string field and one bool field give {"a":"x","b":true}.
std::string JsonObjectWriter::Finish() && {
  std::string object;
  object.reserve(fields_.size() + 2);
  object.push_back('{');
  object.append(fields_);
  object.push_back('}');
  return object;
}

// A value that is not a list gives an empty vector. Elements that are not strings, are empty, or
// are not valid UTF-8 are dropped. The views point into `value`, which must outlive the result.
std::vector<std::string_view> ToStringList(const ui::EncodableValue& value) {
  std::vector<std::string_view> items;
  const auto* list = std::get_if<ui::EncodableList>(&value);
  if (list == nullptr) return items;
  for (const ui::EncodableValue& element : *list) {
    const std::string_view text = WritableString(&element);
    if (!text.empty()) items.push_back(text);
  }
  return items;
}

// Items are joined with bare commas and no escaping, so {"a","b"} gives "a,b". An item that itself
// holds a comma cannot be told apart from two items.
std::string JoinList(const std::vector<std::string_view>& items) {
  std::string joined;
  for (const std::string_view item : items) {
    if (!joined.empty()) joined.push_back(',');
    joined.append(item);
  }
  return joined;
}

OpResult VpnManager::BuildStartPayload(const ui::EncodableMap& arguments,
                                       std::string* payload) const {
  if (payload == nullptr) {
    return OpResult::Failure("Internal error: payload pointer is null");
  }
  // The order of the checks decides which message a caller sees when several arguments are wrong.
  const ui::EncodableValue* servers_value = Find(arguments, "servers");
  if (servers_value == nullptr) {
    return OpResult::Failure("Missing servers argument");
  }
  const std::vector<std::string_view> servers = ToStringList(*servers_value);
  // A list that holds no usable string counts as empty here, just like an empty list.
  if (servers.empty()) return OpResult::Failure("Servers list is empty");
  const ui::EncodableValue* backup_value = Find(arguments, "backup_servers");
  const std::vector<std::string_view> backup_servers =
      backup_value ? ToStringList(*backup_value)
                   : std::vector<std::string_view>();
  const ui::EncodableValue* token_value = Find(arguments, "token");
  if (token_value == nullptr)
    return OpResult::Failure("Missing token argument");
  // Unlike the optional fields, which are silently dropped, a bad token fails the whole call.
  const auto* token = std::get_if<std::string>(token_value);
  if (token == nullptr || token->empty()) {
    return OpResult::Failure("Token is empty");
  }
  if (!IsValidUtf8(*token))
    return OpResult::Failure("Token is not valid UTF-8");

  const ui::EncodableValue* do_not_route_value = Find(arguments, "donotRoute");
  const std::vector<std::string_view> do_not_route =
      do_not_route_value ? ToStringList(*do_not_route_value)
                         : std::vector<std::string_view>();
  const ui::EncodableValue* settings_value = Find(arguments, "settings");
  const auto* settings =
      settings_value ? std::get_if<ui::EncodableMap>(settings_value) : nullptr;

  JsonObjectWriter writer;
  writer.AppendStringField("servers", JoinList(servers));
  writer.AppendStringField("backup_servers", JoinList(backup_servers));
  writer.AppendStringField("token", *token);
  writer.AppendStringField("protected_ip", JoinList(do_not_route));
  if (settings != nullptr) {
    writer.AppendStringField("dns", WritableString(Find(*settings, "dns")));
    writer.AppendStringField("http_proxy",
                             WritableString(Find(*settings, "httpProxy")));
    writer.AppendStringField("socks5_proxy",
                             WritableString(Find(*settings, "socks5Proxy")));
    const ui::EncodableValue* smart_route = Find(*settings, "enableSmartRoute");
    // The smart-route paths are written only when both files exist in the service folder. If
    // either file is missing, neither path is written.
    if (smart_route != nullptr && CountsAsTrue(*smart_route)) {
      const std::filesystem::path cidr_file =
          state_->service_dir_ / kSmartCidrFileName;
      const std::filesystem::path domain_file =
          state_->service_dir_ / kSmartDomainFileName;
      const VpnSystem& system = *state_->system_;
      if (system.PathExists(cidr_file) && system.PathExists(domain_file)) {
        writer.AppendStringField("smart_cncidr_file", PathToUtf8(cidr_file));
        writer.AppendStringField("smart_domain_file", PathToUtf8(domain_file));
      }
    }
    const ui::EncodableValue* disable_tun = Find(*settings, "disableTUN");
    // The flag is inverted, so disableTUN of 0 gives enable_tun true. A value that is neither a
    // bool nor an integer leaves the field out.
    if (disable_tun != nullptr && IsBoolOrInteger(*disable_tun)) {
      writer.AppendBoolField("enable_tun", !CountsAsTrue(*disable_tun));
    }
  }
  if (!state_->data_dir_.empty()) {
    writer.AppendStringField("work_dir", PathToUtf8(state_->data_dir_));
  }
  // dns_cache is written as true whatever the arguments hold.
  writer.AppendBoolField("dns_cache", true);
  *payload = std::move(writer).Finish();
  return OpResult::Success();
}

}  // namespace devozore
