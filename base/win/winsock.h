// Sole owners of what Winsock hands out: one socket (closed on destruction)
// and the process's Winsock start-up (WSAStartup, undone by WSACleanup).
// Include it before anything that includes windows.h: winsock2.h must come
// first. Header only; users link ws2_32.
#ifndef BASE_WIN_WINSOCK_H_
#define BASE_WIN_WINSOCK_H_

#include <winsock2.h>

#include <utility>

namespace devozore {

class ScopedSocket {
 public:
  ScopedSocket() = default;
  explicit ScopedSocket(SOCKET socket) : socket_(socket) {}
  ~ScopedSocket() { Reset(); }
  ScopedSocket(ScopedSocket&& other) noexcept
      : socket_(std::exchange(other.socket_, INVALID_SOCKET)) {}
  ScopedSocket& operator=(ScopedSocket&& other) noexcept {
    if (this != &other) {
      Reset();
      socket_ = std::exchange(other.socket_, INVALID_SOCKET);
    }
    return *this;
  }
  ScopedSocket(const ScopedSocket&) = delete;
  ScopedSocket& operator=(const ScopedSocket&) = delete;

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

}  // namespace devozore

#endif  // BASE_WIN_WINSOCK_H_
