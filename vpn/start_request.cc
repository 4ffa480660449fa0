/*
 * Turns the user interface's "vpnStart" argument map into the JSON body of the start request. The
 * constructor joins the two smart-route file names onto the service folder and converts those
 * paths and the data folder to UTF-8 text once, so Build only reads members. Build looks up each
 * key with Find and fails early on an unusable servers list or token. Otherwise it feeds
 * JsonObjectWriter in a fixed order: servers, backup_servers, token, protected_ip, the settings
 * fields, work_dir and dns_cache. Optional values of the wrong kind write no field rather than
 * failing.
 */
#include "vpn/start_request.h"

#include <cstdint>
#include <utility>
#include <variant>

#include "base/utf8_text.h"
#include "vpn/json_object_writer.h"
#include "vpn/service_contract.h"

namespace devozore {
namespace {

// Keys are compared as EncodableValue strings, so a key held as another kind, such as a byte
// vector with the same characters, is not found. A missing key gives null instead of inserting an
// entry.
const ui::EncodableValue* Find(const ui::EncodableMap& map, const char* key) {
  const auto it = map.find(ui::EncodableValue(key));
  return it == map.end() ? nullptr : &it->second;
}

// The text of a string value; anything else gives the empty text, which
// writes no field.
std::string_view StringOrEmpty(const ui::EncodableValue* value) {
  const auto* text = value ? std::get_if<std::string>(value) : nullptr;
  return text ? std::string_view(*text) : std::string_view();
}

// Guards the disableTUN field. CountsAsTrue gives false for doubles, strings and null, so without
// this check those kinds would be inverted into enable_tun true instead of writing nothing.
bool IsBoolOrInteger(const ui::EncodableValue& value) {
  return value.IsBool() || value.IsInt32() || value.IsInt64();
}

// A boolean true, or a 32-bit or 64-bit integer other than 0.
bool CountsAsTrue(const ui::EncodableValue& value) {
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  if (const auto* number = std::get_if<int32_t>(&value)) return *number != 0;
  if (const auto* number = std::get_if<int64_t>(&value)) return *number != 0;
  // Doubles, strings, lists and null all end here, so 1.0 or "true" never counts as set.
  return false;
}

}  // namespace

// The joined paths keep their platform form for PathExists, and their texts are computed here
// once. An empty service_dir leaves the bare file names, because joining a name onto an empty path
// gives just the name.
StartRequest::StartRequest(std::shared_ptr<const VpnSystem> system,
                           const std::filesystem::path& service_dir,
                           const std::filesystem::path& data_dir)
    : system_(std::move(system)),
      smart_cidr_file_(service_dir / kSmartCidrFileName),
      smart_domain_file_(service_dir / kSmartDomainFileName),
      smart_cidr_file_text_(PathToUtf8(smart_cidr_file_)),
      smart_domain_file_text_(PathToUtf8(smart_domain_file_)),
      data_dir_text_(PathToUtf8(data_dir)) {}

OpResult StartRequest::Build(const ui::EncodableMap& arguments,
                             std::string* body) const {
  if (body == nullptr) {
    return OpResult::Failure("Internal error: payload pointer is null");
  }
  // Servers are checked before the token, so a map that lacks both reports the servers.
  const ui::EncodableValue* servers = Find(arguments, "servers");
  if (servers == nullptr) return OpResult::Failure("Missing servers argument");
  JsonObjectWriter writer;
  // A false return is treated as an empty list. The tests show this happens for a non-list, an
  // empty list, or a list with only empty, non-string or non-UTF-8 elements. The writer already
  // holds a field at this point, but it is local, so failing here and below leaves *body alone.
  if (!writer.AppendJoinedListField("servers", *servers)) {
    return OpResult::Failure("Servers list is empty");
  }
  const ui::EncodableValue* token_value = Find(arguments, "token");
  if (token_value == nullptr)
    return OpResult::Failure("Missing token argument");
  // A token of any kind other than string, including null, a list or bytes, is reported as empty
  // rather than missing.
  const auto* token = std::get_if<std::string>(token_value);
  if (token == nullptr || token->empty()) {
    return OpResult::Failure("Token is empty");
  }
  // Refused here although the writer would only drop the field: a start
  // request must never go out without the user's token.
  if (!IsValidUtf8(*token))
    return OpResult::Failure("Token is not valid UTF-8");

  const ui::EncodableValue* settings_value = Find(arguments, "settings");
  // A settings value that is not a map is treated as absent, and none of its fields are written.
  const auto* settings =
      settings_value ? std::get_if<ui::EncodableMap>(settings_value) : nullptr;

  // Backup servers and protected addresses are optional, so the writer's result is ignored. A list
  // with no usable strings writes no field.
  if (const auto* backup_servers = Find(arguments, "backup_servers")) {
    writer.AppendJoinedListField("backup_servers", *backup_servers);
  }
  writer.AppendStringField("token", *token);
  if (const auto* do_not_route = Find(arguments, "donotRoute")) {
    writer.AppendJoinedListField("protected_ip", *do_not_route);
  }
  // Each string setting is written only when it is a non-empty string. StringOrEmpty maps every
  // other kind to the empty text, which the writer skips.
  if (settings != nullptr) {
    writer.AppendStringField("dns", StringOrEmpty(Find(*settings, "dns")));
    writer.AppendStringField("http_proxy",
                             StringOrEmpty(Find(*settings, "httpProxy")));
    writer.AppendStringField("socks5_proxy",
                             StringOrEmpty(Find(*settings, "socks5Proxy")));
    const ui::EncodableValue* smart_route = Find(*settings, "enableSmartRoute");
    if (smart_route != nullptr && CountsAsTrue(*smart_route)) {
      // Both files must exist; if either is missing, neither field is written. These two checks
      // are the only calls into system_ during Build.
      if (system_->PathExists(smart_cidr_file_) &&
          system_->PathExists(smart_domain_file_)) {
        writer.AppendStringField("smart_cncidr_file", smart_cidr_file_text_);
        writer.AppendStringField("smart_domain_file", smart_domain_file_text_);
      }
    }
    const ui::EncodableValue* disable_tun = Find(*settings, "disableTUN");
    // enable_tun is the inverse of disableTUN: false or 0 writes true, and any non-zero integer,
    // such as -1 or 7, writes false.
    if (disable_tun != nullptr && IsBoolOrInteger(*disable_tun)) {
      writer.AppendBoolField("enable_tun", !CountsAsTrue(*disable_tun));
    }
  }
  // This text is empty when data_dir was empty or had no UTF-8 form, and the writer then drops the
  // field.
  writer.AppendStringField("work_dir", data_dir_text_);
  writer.AppendBoolField("dns_cache", true);
  *body = std::move(writer).Finish();
  return OpResult::Success();
}

}  // namespace devozore
