// The structured messages of the codec's benchmarks, shared by codec_bench
// and the profiling driver codec_profile.
#ifndef BENCH_CODEC_VALUES_H_
#define BENCH_CODEC_VALUES_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "ui/encodable_value.h"

namespace ui {

// Builds the structured messages that the codec benchmarks and the profiling driver encode and
// decode. Strings turns a list of C strings into an EncodableList. VpnStartArguments nests a map
// inside a map, and its values are strings, string lists, int32s and flags. ShortStrings is one
// flat list of 10,000 small strings. Each call builds a new value that the caller owns, so a
// caller can build it once and time many encodes or decodes of it.
inline EncodableList Strings(std::initializer_list<const char*> texts) {
  EncodableList list;
  for (const char* text : texts) list.emplace_back(text);
  return list;
}

// The arguments of a typical "vpnStart": a dozen entries of strings, lists
// of strings, numbers, flags and a nested settings map.
inline EncodableValue VpnStartArguments() {
  // The nested map repeats the outer map's kinds of value, so decoding also walks a second level
  // of map entries.
  EncodableMap settings;
  settings[EncodableValue("logLevel")] = EncodableValue("info");
  settings[EncodableValue("ipv6")] = EncodableValue(false);
  settings[EncodableValue("port")] = EncodableValue(int32_t{51820});
  settings[EncodableValue("excludedApps")] = EncodableValue(
      Strings({"C:\\Program Files\\Game\\game.exe", "steam.exe", "zoom.exe"}));
  settings[EncodableValue("dnsOverHttps")] = EncodableValue(true);

  EncodableMap map;
  map[EncodableValue("servers")] = EncodableValue(Strings(
      {"fra-01.vpn.example", "fra-02.vpn.example", "ams-01.vpn.example"}));
  map[EncodableValue("backupServers")] =
      EncodableValue(Strings({"lon-01.vpn.example", "par-03.vpn.example"}));
  map[EncodableValue("token")] = EncodableValue(std::string(64, 'k'));
  map[EncodableValue("userId")] = EncodableValue("u-0012345");
  map[EncodableValue("region")] = EncodableValue("eu-central");
  map[EncodableValue("protocol")] = EncodableValue("wireguard");
  map[EncodableValue("dns")] = EncodableValue(Strings({"10.8.0.1", "1.1.1.1"}));
  map[EncodableValue("routes")] =
      EncodableValue(Strings({"0.0.0.0/1", "128.0.0.0/1", "10.0.0.0/8",
                              "172.16.0.0/12", "192.168.0.0/16"}));
  map[EncodableValue("mtu")] = EncodableValue(int32_t{1420});
  map[EncodableValue("smartRoute")] = EncodableValue(true);
  map[EncodableValue("killSwitch")] = EncodableValue(false);
  // Moved in last, so settings is not used after it is moved from.
  map[EncodableValue("settings")] = EncodableValue(std::move(settings));
  return EncodableValue(std::move(map));
}

inline EncodableValue ShortStrings() {
  EncodableList list;
  // Reserving the final size means the list's element array is allocated once, with capacity
  // 10,000.
  list.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    // Strings run from "item-0" to "item-9999", 6 to 9 characters each.
    list.emplace_back("item-" + std::to_string(i));
  }
  return EncodableValue(std::move(list));
}

}  // namespace ui

#endif  // BENCH_CODEC_VALUES_H_
