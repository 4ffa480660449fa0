#include "vpn/service_endpoint.h"

#include <array>
#include <cstddef>

namespace devozore {
namespace {

constexpr uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1
constexpr uint32_t kAnyAddress = 0;                // 0.0.0.0

bool IsReachableIpv4(uint32_t address) {
  return address == kLoopbackAddress || address == kAnyAddress;
}

// An IPv6 socket on every address (::) that is dual-stack takes connections
// to 127.0.0.1 as well, and the table does not say whether it is; so does
// one bound to an IPv4-mapped address (::ffff:a.b.c.d).
bool IsReachableIpv6(const std::array<uint8_t, 16>& address) {
  bool all_zero = true;
  for (const uint8_t byte : address) all_zero = all_zero && byte == 0;
  if (all_zero) return true;
  for (size_t i = 0; i < 10; ++i) {
    if (address[i] != 0) return false;
  }
  if (address[10] != 0xFF || address[11] != 0xFF) return false;
  return IsReachableIpv4((uint32_t{address[12]} << 24) |
                         (uint32_t{address[13]} << 16) |
                         (uint32_t{address[14]} << 8) | address[15]);
}

}  // namespace

bool ReachableFromLoopback(const TcpListener& listener) {
  return listener.ipv6 ? IsReachableIpv6(listener.address6)
                       : IsReachableIpv4(listener.address);
}

bool EndpointHeldByAnotherProgram(const std::vector<TcpListener>& listeners,
                                  uint16_t port, uint32_t service_process_id) {
  for (const TcpListener& listener : listeners) {
    if (listener.port != port || !ReachableFromLoopback(listener)) continue;
    const uint32_t owner = listener.owner_process_id;
    if (owner == 0 || owner == kKernelProcessId) continue;
    if (service_process_id == 0 || owner != service_process_id) return true;
  }
  return false;
}

}  // namespace devozore
