// BinaryMessengerImpl: the BinaryMessenger over the engine library's
// messenger handle, with the C callbacks that bring engine calls back into
// the host. The answer callable it hands to each incoming message keeps the
// engine messenger referenced and may be used from any thread, also after
// the engine has gone away.
#ifndef UI_BINARY_MESSENGER_IMPL_H_
#define UI_BINARY_MESSENGER_IMPL_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "ui/binary_messenger.h"
#include "ui/engine_api.h"

namespace ui {

class BinaryMessengerImpl : public BinaryMessenger {
 public:
  // Borrows `messenger`: it is neither referenced nor released here.
  explicit BinaryMessengerImpl(UiDesktopMessengerRef messenger);
  // Destroys the installed handlers without unregistering them: the engine
  // must have ended (or the channels been cleared) before this runs.
  ~BinaryMessengerImpl() override;

  // Calls UiDesktopMessengerSend when `reply` is empty, otherwise
  // UiDesktopMessengerSendWithReply with ForwardReply and a heap copy of
  // `reply`, which is freed at once when the engine refuses the message.
  void Send(const std::string& channel, const uint8_t* message,
            size_t message_size, ReplyFn reply) const override;

  // Stores `handler` in the handler map (replacing in place, so the address
  // the engine knows stays the same) and registers ForwardIncomingMessage
  // for it; an empty handler erases the entry and clears the registration.
  void SetChannelHandler(const std::string& channel,
                         IncomingMessageFn handler) override;

 private:
  UiDesktopMessengerRef messenger_;
  // The engine holds the address of each entry's handler as its user data.
  std::map<std::string, IncomingMessageFn> handlers_;
};

// The engine's message callback. `user_data` is the IncomingMessageFn stored
// by SetChannelHandler. Takes a reference on `messenger` for the answer
// callable, which releases it when its last copy is destroyed. Platform
// thread.
void ForwardIncomingMessage(UiDesktopMessengerRef messenger,
                            const UiDesktopMessage* message, void* user_data);

// The engine's reply callback for Send: `user_data` is the heap ReplyFn made
// by Send; it is called with the answer, then freed. Runs once per accepted
// send.
void ForwardReply(const uint8_t* data, size_t data_size, void* user_data);

}  // namespace ui

#endif  // UI_BINARY_MESSENGER_IMPL_H_
