// The fixed facts of the local VPN service that the host relies on: its name
// with the Service Control Manager, its loopback endpoint, the headers of every
// request, its install script and the files handed to it by path.
#ifndef VPN_SERVICE_CONTRACT_H_
#define VPN_SERVICE_CONTRACT_H_

#include <cstdint>

namespace devozore {

inline constexpr wchar_t kServiceName[] = L"DevozORE";
inline constexpr wchar_t kServiceHost[] = L"127.0.0.1";
inline constexpr uint16_t kServicePort = 5431;
inline constexpr wchar_t kUserAgent[] = L"VidevoraDoviror/1.0";
inline constexpr wchar_t kJsonContentType[] =
    L"Content-Type: application/json\r\n";
inline constexpr wchar_t kStartPath[] = L"/start";
inline constexpr wchar_t kStopPath[] = L"/stop";

// Folders and files, relative to the executable's folder or the data folder.
inline constexpr char kServiceFolderName[] = "service";
inline constexpr char kInstallScriptName[] = "install_service.bat";
inline constexpr char kServiceProgramName[] = "devozore_service.exe";
inline constexpr char kSmartCidrFileName[] = "cncidr.dat";
inline constexpr char kSmartDomainFileName[] = "cndomain.dat";
inline constexpr char kLogFolderName[] = "log";
inline constexpr char kLogFileName[] = "app.log";

// How long Setup waits for the service to start (after the install script or
// its own start request) or to stop, and how often it asks the Service
// Control Manager meanwhile.
inline constexpr uint32_t kServiceStartLimitMs = 30000;
inline constexpr uint32_t kServicePollIntervalMs = 500;

}  // namespace devozore

#endif  // VPN_SERVICE_CONTRACT_H_
