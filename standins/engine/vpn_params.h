// The demo UI's "vpnStart" parameters, read from a small key=value file
// beside the UI code (data\vpn_params.txt). Lines are "key=value"; blank
// lines and lines starting with "#" are skipped. "servers",
// "backup_servers" and "donotRoute" are comma-separated lists; "token" and
// other plain keys are strings; "settings.NAME" goes into the "settings" map,
// where "true"/"false" become booleans and decimal numbers integers.
#ifndef STANDINS_ENGINE_VPN_PARAMS_H_
#define STANDINS_ENGINE_VPN_PARAMS_H_

#include <string>

#include "wire_format.h"

namespace standin {

// The argument map parsed from `text`, keys in file order.
WireValue ParseVpnParams(const std::string& text);

// Reads and parses the file at `path`. When it cannot be read, `error` says
// so and an empty map is returned.
WireValue LoadVpnParams(const std::wstring& path, std::string* error);

}  // namespace standin

#endif  // STANDINS_ENGINE_VPN_PARAMS_H_
