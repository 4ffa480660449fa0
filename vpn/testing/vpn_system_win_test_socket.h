// A loopback TCP socket for the tests of the Windows edge: a port nobody
// listens on, or one that accepts connections and never answers. Header
// only; test code only. Include it before anything that includes windows.h.
#ifndef VPN_TESTING_VPN_SYSTEM_WIN_TEST_SOCKET_H_
#define VPN_TESTING_VPN_SYSTEM_WIN_TEST_SOCKET_H_

#include <winsock2.h>

#include <cstdint>

namespace devozore {
namespace win_test {

// A TCP socket bound to a loopback port the system picks; with `listen` it
// also listens, so connections complete (the system accepts them into the
// backlog) but nobody ever reads or answers. Closed, and the port given back,
// on destruction. port() is 0 when any step failed.
class LoopbackProbe {
 public:
  explicit LoopbackProbe(bool listen) {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    if (!started_) return;
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (socket_ != INVALID_SOCKET &&
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
            0 &&
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) ==
            0 &&
        (!listen || ::listen(socket_, SOMAXCONN) == 0)) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~LoopbackProbe() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    if (started_) WSACleanup();
  }
  LoopbackProbe(const LoopbackProbe&) = delete;
  LoopbackProbe& operator=(const LoopbackProbe&) = delete;

  uint16_t port() const { return port_; }

 private:
  bool started_ = false;
  SOCKET socket_ = INVALID_SOCKET;
  uint16_t port_ = 0;
};

}  // namespace win_test
}  // namespace devozore

#endif  // VPN_TESTING_VPN_SYSTEM_WIN_TEST_SOCKET_H_
