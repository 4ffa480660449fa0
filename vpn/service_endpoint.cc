#include "vpn/service_endpoint.h"

namespace devozore {
namespace {

constexpr uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1
constexpr uint32_t kAnyAddress = 0;                // 0.0.0.0

}  // namespace

bool EndpointHeldByAnotherProgram(const std::vector<TcpListener>& listeners,
                                  uint16_t port, uint32_t service_process_id) {
  for (const TcpListener& listener : listeners) {
    if (listener.port != port) continue;
    if (listener.address != kLoopbackAddress &&
        listener.address != kAnyAddress) {
      continue;
    }
    const uint32_t owner = listener.owner_process_id;
    if (owner == 0 || owner == kKernelProcessId) continue;
    if (service_process_id == 0 || owner != service_process_id) return true;
  }
  return false;
}

}  // namespace devozore
