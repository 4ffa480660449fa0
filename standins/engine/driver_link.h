// The engine's end of the test-driver connection: a TCP connection to
// 127.0.0.1:PORT over which the engine writes event lines and from which a
// reader thread of its own takes command lines. The lines and events are
// written down in README.md ("Test-driver protocol").
#ifndef STANDINS_ENGINE_DRIVER_LINK_H_
#define STANDINS_ENGINE_DRIVER_LINK_H_

#include <winsock2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "standins/common/socket.h"

namespace standin {

class DriverLink {
 public:
  // Called on the reader thread with each line, without its "\n" (a "\r"
  // before it is dropped too), and the link itself for answers.
  using LineFn = std::function<void(DriverLink& link, const std::string& line)>;

  // Longest command line accepted; a longer one is skipped up to its end and
  // reported to `on_line` as the single line "(line too long)".
  static constexpr size_t kMaxLineLength = 4 << 20;

  // Connects to 127.0.0.1:`port`. Null, with a line on standard error, when
  // the connection cannot be made.
  static std::unique_ptr<DriverLink> Connect(int port);

  // Starts the reader thread, which hands every line to `on_line`. Once.
  void StartReading(LineFn on_line);

  // Closes the connection and joins the reader thread.
  ~DriverLink();
  DriverLink(const DriverLink&) = delete;
  DriverLink& operator=(const DriverLink&) = delete;

  // Writes one complete line. Any thread; lines never interleave. A failed
  // write closes the sending side quietly: later writes are dropped.
  void Send(const std::string& line);

 private:
  DriverLink(WinsockSession winsock, Socket socket, Socket wake)
      : winsock_(std::move(winsock)),
        socket_(std::move(socket)),
        wake_(std::move(wake)) {}
  void ReadLines();

  // Declared first: Winsock stays started until both sockets are closed.
  WinsockSession winsock_;
  Socket socket_;
  // A UDP socket on 127.0.0.1 that the destructor sends one datagram to, so
  // the reader can wait for the connection without a time limit and still
  // end at once; not valid when it could not be made (the reader then looks
  // at `stopping_` every 50 ms).
  Socket wake_;
  LineFn on_line_;
  std::mutex send_mutex_;
  bool send_failed_ = false;
  std::atomic<bool> stopping_{false};
  std::thread reader_;
};

}  // namespace standin

#endif  // STANDINS_ENGINE_DRIVER_LINK_H_
