/*
 * Winsock helpers: a loopback IPv4 address in network byte order and a send loop that keeps
 * calling send until every byte has gone out or a call fails.
 */
#include "standins/common/socket.h"

namespace standin {

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port and address must be in network byte order.
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool SendAll(SOCKET socket, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = send(socket, bytes.data() + sent,
                       static_cast<int>(bytes.size() - sent), 0);
    // Zero or SOCKET_ERROR ends the loop; bytes already sent stay sent.
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace standin
