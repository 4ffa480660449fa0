// Loopback TCP sockets for the tests of the Windows edge: a port nobody
// listens on, one that accepts connections and never answers, and a server
// that gives one fixed answer. Header only; test code only. Include it
// before anything that includes windows.h.
#ifndef VPN_TESTING_VPN_SYSTEM_WIN_TEST_SOCKET_H_
#define VPN_TESTING_VPN_SYSTEM_WIN_TEST_SOCKET_H_

#include <winsock2.h>
// IPv6 addresses, after winsock2.h.
#include <ws2tcpip.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace devozore {
namespace win_test {

// A TCP socket bound to a loopback port, 127.0.0.1 or, with `family`
// AF_INET6, ::1: `port`, or one the system picks when it is 0; with `listen`
// it also listens, so connections complete (the system accepts them into
// the backlog) but nobody ever reads or answers. Closed, and the port given
// back, on destruction. port() is 0 when any step failed.
class LoopbackProbe {
 public:
  explicit LoopbackProbe(bool listen, int family = AF_INET, uint16_t port = 0) {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    if (!started_) return;
    socket_ = socket(family, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_storage address{};
    int size = 0;
    if (family == AF_INET6) {
      auto& address6 = reinterpret_cast<sockaddr_in6&>(address);
      address6.sin6_family = AF_INET6;
      address6.sin6_addr = in6addr_loopback;
      address6.sin6_port = htons(port);
      size = sizeof address6;
    } else {
      auto& address4 = reinterpret_cast<sockaddr_in&>(address);
      address4.sin_family = AF_INET;
      address4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address4.sin_port = htons(port);
      size = sizeof address4;
    }
    auto* const any = reinterpret_cast<sockaddr*>(&address);
    if (socket_ != INVALID_SOCKET && bind(socket_, any, size) == 0 &&
        getsockname(socket_, any, &size) == 0 &&
        (!listen || ::listen(socket_, SOMAXCONN) == 0)) {
      // The port lies at the same place in both address forms.
      port_ = ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
  }
  ~LoopbackProbe() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    if (started_) WSACleanup();
  }
  LoopbackProbe(const LoopbackProbe&) = delete;
  LoopbackProbe& operator=(const LoopbackProbe&) = delete;

  uint16_t port() const { return port_; }
  SOCKET native() const { return socket_; }

  // True when a connection is waiting in the backlog of a listening probe.
  bool HasPendingConnection() const {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    timeval none{};
    return select(0, &readable, nullptr, nullptr, &none) == 1;
  }

 private:
  bool started_ = false;
  SOCKET socket_ = INVALID_SOCKET;
  uint16_t port_ = 0;
};

// Listens on a loopback port the system picks, reads the head of the first
// request that connects (and as much of its body as arrives with it), sends
// `answer` as it stands and closes the connection. Later connections wait
// in the backlog unanswered. Stops, joining its thread, on destruction.
class OneAnswerServer {
 public:
  explicit OneAnswerServer(std::string answer)
      : listener_(/*listen=*/true), answer_(std::move(answer)) {
    if (listener_.port() != 0) thread_ = std::thread([this] { Serve(); });
  }
  ~OneAnswerServer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  OneAnswerServer(const OneAnswerServer&) = delete;
  OneAnswerServer& operator=(const OneAnswerServer&) = delete;

  uint16_t port() const { return listener_.port(); }
  // Whether a request was answered; read once the client has its answer.
  bool answered() const { return answered_; }

 private:
  void Serve() {
    while (!stopping_ && !listener_.HasPendingConnection()) {
      Sleep(10);
    }
    if (stopping_) return;
    const SOCKET connection = accept(listener_.native(), nullptr, nullptr);
    if (connection == INVALID_SOCKET) return;
    std::string received;
    char buffer[4096];
    while (received.find("\r\n\r\n") == std::string::npos) {
      const int got = recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      received.append(buffer, static_cast<size_t>(got));
    }
    answered_ = true;
    send(connection, answer_.data(), static_cast<int>(answer_.size()), 0);
    shutdown(connection, SD_SEND);
    closesocket(connection);
  }

  LoopbackProbe listener_;
  const std::string answer_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> answered_{false};
  std::thread thread_;
};

}  // namespace win_test
}  // namespace devozore

#endif  // VPN_TESTING_VPN_SYSTEM_WIN_TEST_SOCKET_H_
