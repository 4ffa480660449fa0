#include "vpn/vpn_system.h"

#include <thread>
#include <utility>

namespace devozore {

void VpnSystem::StartDetachedThread(std::function<void()> body) const {
  std::thread(std::move(body)).detach();
}

}  // namespace devozore
