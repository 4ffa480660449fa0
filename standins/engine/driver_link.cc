/*
 * Implements the test-driver connection. Connect starts Winsock, opens a TCP connection to the
 * loopback port with Nagle turned off, opens a UDP wake socket, and hands all three to a
 * DriverLink. StartReading launches a thread that splits received bytes into lines for the
 * callback, while Send writes from any thread under send_mutex_. The destructor stops the reader
 * by setting stopping_ and sending itself a datagram, joins the reader, and only then shuts the
 * connection down.
 */
#include "driver_link.h"

#include <ws2tcpip.h>

#include <cstdio>

namespace standin {
namespace {

// A UDP socket bound to a free port of 127.0.0.1, or no socket.
Socket OpenWakeSocket() {
  Socket wake(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  // A socket that could not be created is returned as it is; a failed bind resets the socket, and
  // the link then falls back to polling.
  if (!wake.valid()) return wake;
  // Port 0 lets the system choose a free port; the destructor later reads it back with
  // getsockname.
  const sockaddr_in address = LoopbackAddress(0);
  if (bind(wake.get(), reinterpret_cast<const sockaddr*>(&address),
           sizeof address) != 0) {
    wake.Reset();
  }
  return wake;
}

}  // namespace

std::unique_ptr<DriverLink> DriverLink::Connect(int port) {
  // The session is moved into the link on success; on every early return it ends here.
  WinsockSession winsock;
  if (winsock.error() != 0) {
    std::fprintf(stderr, "ui_engine: WSAStartup failed\n");
    return nullptr;
  }
  Socket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  const sockaddr_in address = LoopbackAddress(port);
  if (!s.valid() ||
      connect(s.get(), reinterpret_cast<const sockaddr*>(&address),
              sizeof address) != 0) {
    std::fprintf(stderr,
                 "ui_engine: cannot connect to the test driver on port %d "
                 "(error %d)\n",
                 port, WSAGetLastError());
    return nullptr;
  }
  // Event lines are short, so Nagle's delay is turned off to send each one at once.
  const int no_delay = 1;
  setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY,
             reinterpret_cast<const char*>(&no_delay), sizeof no_delay);
  // A wake socket that could not be opened does not fail the connection.
  return std::unique_ptr<DriverLink>(
      new DriverLink(std::move(winsock), std::move(s), OpenWakeSocket()));
}

void DriverLink::StartReading(LineFn on_line) {
  on_line_ = std::move(on_line);
  reader_ = std::thread([this] { ReadLines(); });
}

DriverLink::~DriverLink() {
  // Shutting the socket down does not wake a blocked recv everywhere (Wine),
  // so the reader also waits for a datagram on the wake socket.
  stopping_ = true;
  if (wake_.valid()) {
    sockaddr_in address{};
    int length = sizeof address;
    if (getsockname(wake_.get(), reinterpret_cast<sockaddr*>(&address),
                    &length) == 0) {
      // One byte sent to the socket's own address makes select return in the reader.
      sendto(wake_.get(), "", 1, 0, reinterpret_cast<const sockaddr*>(&address),
             length);
    }
  }
  // Joining before wake_ is closed keeps the reader from selecting on a closed socket.
  if (reader_.joinable()) reader_.join();
  wake_.Reset();
  {
    // Lets a pending write finish before the socket goes away.
    std::lock_guard<std::mutex> lock(send_mutex_);
    shutdown(socket_.get(), SD_BOTH);
  }
  // The connection closes here, and Winsock ends after it, with the members.
}

void DriverLink::Send(const std::string& line) {
  std::lock_guard<std::mutex> lock(send_mutex_);
  // After the first failed write, every later line is dropped without trying.
  if (!send_failed_ && !SendAll(socket_.get(), line)) send_failed_ = true;
}

void DriverLink::ReadLines() {
  std::string pending;
  bool skipping = false;
  char buffer[64 * 1024];
  // pending carries a partial line across recv calls; skipping is true while the rest of an
  // overlong line is being thrown away.
  while (!stopping_) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_.get(), &readable);
    if (wake_.valid()) FD_SET(wake_.get(), &readable);
    timeval poll_interval = {0, 50 * 1000};
    // With the wake socket the wait has no limit; without it, select returns every 50 ms so
    // stopping_ gets checked. Winsock ignores the first argument.
    const int ready = select(0, &readable, nullptr, nullptr,
                             wake_.valid() ? nullptr : &poll_interval);
    if (ready < 0) return;
    if (wake_.valid() && FD_ISSET(wake_.get(), &readable)) {
      char datagram[16];
      // The wake datagram is drained here; the loop condition then sees stopping_.
      recv(wake_.get(), datagram, sizeof datagram, 0);
    }
    if (ready == 0 || !FD_ISSET(socket_.get(), &readable)) continue;
    const int n = recv(socket_.get(), buffer, sizeof buffer, 0);
    // Zero means the driver closed the connection and a negative value means an error; either one
    // ends the reader.
    if (n <= 0) return;
    size_t start = 0;
    // Example: the chunk "ab\r\ncd" hands "ab" to on_line_ and leaves "cd" in pending.
    for (int i = 0; i < n; ++i) {
      if (buffer[i] != '\n') continue;
      if (!skipping) {
        pending.append(buffer + start, static_cast<size_t>(i) - start);
        if (!pending.empty() && pending.back() == '\r') pending.pop_back();
        on_line_(*this, pending);
      }
      pending.clear();
      skipping = false;
      start = static_cast<size_t>(i) + 1;
    }
    if (!skipping) {
      pending.append(buffer + start, static_cast<size_t>(n) - start);
      // The length is checked only after a whole chunk is appended, so pending can exceed the
      // limit by up to one buffer before it is dropped.
      if (pending.size() > kMaxLineLength) {
        pending.clear();
        skipping = true;
        on_line_(*this, "(line too long)");
      }
    }
  }
}

}  // namespace standin
