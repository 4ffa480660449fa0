// Winsock as the stand-ins use it: the sole owner of one socket (closed on
// destruction), the process's Winsock start-up, the loopback address and a
// send that does not stop short.
#ifndef STANDINS_COMMON_SOCKET_H_
#define STANDINS_COMMON_SOCKET_H_

#include <winsock2.h>

#include <string>
#include <utility>

namespace standin {

class Socket {
 public:
  Socket() = default;
  explicit Socket(SOCKET socket) : socket_(socket) {}
  ~Socket() { Reset(); }
  Socket(Socket&& other) noexcept
      : socket_(std::exchange(other.socket_, INVALID_SOCKET)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      Reset();
      socket_ = std::exchange(other.socket_, INVALID_SOCKET);
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  SOCKET get() const { return socket_; }
  bool valid() const { return socket_ != INVALID_SOCKET; }
  void Reset() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

// WSAStartup for the lifetime of the object; `error()` is its result. A
// moved-from session cleans nothing up and reports WSANOTINITIALISED.
class WinsockSession {
 public:
  WinsockSession() {
    WSADATA data;
    error_ = WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockSession() {
    if (error_ == 0) WSACleanup();
  }
  WinsockSession(WinsockSession&& other) noexcept
      : error_(std::exchange(other.error_, WSANOTINITIALISED)) {}
  WinsockSession& operator=(WinsockSession&&) = delete;
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;
  int error() const { return error_; }

 private:
  int error_ = 0;
};

// 127.0.0.1:`port` (0: any free port, for bind).
sockaddr_in LoopbackAddress(int port);

// Sends every byte of `bytes` on `socket`, in as many calls as it takes.
// False when a send fails or the connection closes first (part of the bytes
// may have gone out). Any thread; callers order concurrent sends.
bool SendAll(SOCKET socket, const std::string& bytes);

}  // namespace standin

#endif  // STANDINS_COMMON_SOCKET_H_
