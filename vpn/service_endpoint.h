// Who may hold the local service's endpoint: before the host sends the
// user's token, it checks that no other program listens where the service
// should. Plain data in, a decision out; the listeners and the service's
// process come from the VpnSystem seam.
#ifndef VPN_SERVICE_ENDPOINT_H_
#define VPN_SERVICE_ENDPOINT_H_

#include <cstdint>
#include <vector>

#include "vpn/vpn_system.h"

namespace devozore {

// The kernel's HTTP server (http.sys), which owns listeners for services
// that register their addresses with it.
inline constexpr uint32_t kKernelProcessId = 4;

// True when a connection to 127.0.0.1 on `listener`'s port can reach it:
// IPv4 127.0.0.1 or 0.0.0.0; IPv6 ::, which may be dual-stack, or
// ::ffff:127.0.0.1 or ::ffff:0.0.0.0.
bool ReachableFromLoopback(const TcpListener& listener);

// True when one of `listeners` on `port` that a connection to 127.0.0.1 can
// reach (ReachableFromLoopback) has a known owner that is neither
// `service_process_id` nor kKernelProcessId. An owner of 0 cannot be told
// and counts as no one's; a `service_process_id` of 0 (no service process)
// matches no listener.
bool EndpointHeldByAnotherProgram(const std::vector<TcpListener>& listeners,
                                  uint16_t port, uint32_t service_process_id);

}  // namespace devozore

#endif  // VPN_SERVICE_ENDPOINT_H_
