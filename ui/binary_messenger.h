// BinaryMessenger: the host's end of the engine's message transport. Named
// channels carry opaque byte messages both ways; each incoming message comes
// with a one-shot ReplyFn that answers it. ReplyFn and IncomingMessageFn are
// the copyable callables that carry answers and incoming messages; both may
// be empty.
#ifndef UI_BINARY_MESSENGER_H_
#define UI_BINARY_MESSENGER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ui {

// Answers an incoming message, or receives the answer to an outgoing one. A
// null pointer with size 0 is the empty answer.
using ReplyFn = std::function<void(const uint8_t* reply, size_t reply_size)>;

// Handles one incoming message on one channel; `reply` answers it.
using IncomingMessageFn = std::function<void(
    const uint8_t* message, size_t message_size, ReplyFn reply)>;

class BinaryMessenger {
 public:
  BinaryMessenger() = default;
  virtual ~BinaryMessenger() = default;

  BinaryMessenger(const BinaryMessenger&) = delete;
  BinaryMessenger& operator=(const BinaryMessenger&) = delete;

  // Sends `message` on `channel`. An empty `reply` asks for no answer;
  // otherwise `reply` runs once with the answer, or never when the engine
  // refuses the message (it is then destroyed before Send returns).
  // Platform thread only. Reports nothing.
  virtual void Send(const std::string& channel, const uint8_t* message,
                    size_t message_size, ReplyFn reply) const = 0;

  // Installs `handler` for `channel`, replacing any earlier one; an empty
  // handler removes the channel's handler. The messenger owns the handler.
  // Platform thread only.
  virtual void SetChannelHandler(const std::string& channel,
                                 IncomingMessageFn handler) = 0;
};

}  // namespace ui

#endif  // UI_BINARY_MESSENGER_H_
