// Sole owner of one Winsock socket (closed on destruction) and of the
// process's Winsock start-up. Header only.
#ifndef STANDINS_COMMON_SOCKET_H_
#define STANDINS_COMMON_SOCKET_H_

#include <winsock2.h>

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

}  // namespace standin

#endif  // STANDINS_COMMON_SOCKET_H_
