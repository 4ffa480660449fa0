#include "client/binary_messenger_impl.h"

#include <iostream>
#include <memory>
#include <utility>

namespace ui {

namespace {

// A shared reference on the engine messenger: the last copy releases it.
// shared_ptr's count is atomic, so copies may die on any thread.
using MessengerHold = std::shared_ptr<UiDesktopMessenger>;

MessengerHold HoldMessenger(UiDesktopMessengerRef messenger) {
  return MessengerHold(
      UiDesktopMessengerAddRef(messenger),
      [](UiDesktopMessengerRef held) { UiDesktopMessengerRelease(held); });
}

// The answer callable of one incoming message. Copies share the hold but
// each has its own response handle, cleared once the answer went out.
class MessageAnswer {
 public:
  MessageAnswer(MessengerHold messenger,
                const UiDesktopMessageResponseHandle* response_handle)
      : messenger_(std::move(messenger)), response_handle_(response_handle) {}

  void operator()(const uint8_t* reply, size_t reply_size) {
    UiDesktopMessengerRef held = messenger_.get();
    UiDesktopMessengerRef lock = UiDesktopMessengerLock(held);
    // Under the lock the engine cannot end between the test and the send.
    if (UiDesktopMessengerIsAvailable(held)) {
      if (response_handle_ != nullptr) {
        UiDesktopMessengerSendResponse(held, response_handle_, reply,
                                       reply_size);
        response_handle_ = nullptr;
      } else {
        std::cerr << "Error: Response can be set only once. Ignoring "
                     "duplicate response."
                  << std::endl;
      }
    }
    if (lock != nullptr) {
      UiDesktopMessengerUnlock(lock);
    }
  }

 private:
  MessengerHold messenger_;
  const UiDesktopMessageResponseHandle* response_handle_;
};

}  // namespace

BinaryMessengerImpl::BinaryMessengerImpl(UiDesktopMessengerRef messenger)
    : messenger_(messenger) {}

BinaryMessengerImpl::~BinaryMessengerImpl() = default;

void BinaryMessengerImpl::Send(const std::string& channel,
                               const uint8_t* message, size_t message_size,
                               ReplyFn reply) const {
  if (!reply) {
    UiDesktopMessengerSend(messenger_, channel.c_str(), message, message_size);
    return;
  }
  auto pending = std::make_unique<ReplyFn>(std::move(reply));
  if (UiDesktopMessengerSendWithReply(messenger_, channel.c_str(), message,
                                      message_size, ForwardReply,
                                      pending.get())) {
    // ForwardReply owns it from now on.
    pending.release();
  }
}

void BinaryMessengerImpl::SetChannelHandler(const std::string& channel,
                                            IncomingMessageFn handler) {
  if (!handler) {
    handlers_.erase(channel);
    UiDesktopMessengerSetCallback(messenger_, channel.c_str(), nullptr,
                                  nullptr);
    return;
  }
  IncomingMessageFn& stored = handlers_[channel];
  stored = std::move(handler);
  UiDesktopMessengerSetCallback(messenger_, channel.c_str(),
                                ForwardIncomingMessage, &stored);
}

void ForwardIncomingMessage(UiDesktopMessengerRef messenger,
                            const UiDesktopMessage* message, void* user_data) {
  const auto& handler = *static_cast<const IncomingMessageFn*>(user_data);
  MessageAnswer answer(HoldMessenger(messenger), message->response_handle);
  handler(message->message, message->message_size, std::move(answer));
}

void ForwardReply(const uint8_t* data, size_t data_size, void* user_data) {
  std::unique_ptr<ReplyFn> reply(static_cast<ReplyFn*>(user_data));
  (*reply)(data, data_size);
}

}  // namespace ui
