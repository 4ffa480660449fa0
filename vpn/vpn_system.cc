/*
 * Default thread start for VpnSystem, handing the body to the base library's free function.
 */
#include "vpn/vpn_system.h"

#include <utility>

#include "base/detached_thread.h"

namespace devozore {

// The leading :: picks the free function; unqualified, the call would find this member and
// recurse.
void VpnSystem::StartDetachedThread(std::function<void()> body) const {
  ::devozore::StartDetachedThread(std::move(body));
}

}  // namespace devozore
