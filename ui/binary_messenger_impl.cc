#include "ui/binary_messenger_impl.h"

#include <atomic>
#include <iostream>
#include <memory>
#include <utility>

namespace ui {

namespace {

// One reference on the engine messenger, shared by every copy made from it
// (directly or through other copies): the last one to die releases it. Until
// it is first copied, the hold is the reference's only owner and needs no
// count; the count is made on the first copy. An incoming message's answer
// is usually only moved, so most messages never make one. Copies may be
// made and may die on any thread; copying the same hold from two threads at
// once is safe too, as for any const use.
// The heap block saved on every message pays for the lazy count: see
// bench/RESULTS.md, "Channel layer", the instruction counts per call: a round
// trip 2,451 before and 2,284 after, the layer's own share of it 757 (+51 %)
// before and 591 (+40 %) after.
class MessengerHold {
 public:
  // Takes a reference on `messenger`.
  explicit MessengerHold(UiDesktopMessengerRef messenger)
      : messenger_(UiDesktopMessengerAddRef(messenger)) {}
  MessengerHold(const MessengerHold& other)
      : messenger_(other.messenger_), count_(other.Share()) {}
  MessengerHold(MessengerHold&& other) noexcept
      : messenger_(other.messenger_),
        count_(other.count_.load(std::memory_order_relaxed)) {
    other.messenger_ = nullptr;
  }
  MessengerHold& operator=(const MessengerHold&) = delete;
  MessengerHold& operator=(MessengerHold&&) = delete;
  ~MessengerHold() {
    if (messenger_ == nullptr) return;
    std::atomic<int>* count = count_.load(std::memory_order_acquire);
    if (count != nullptr) {
      if (count->fetch_sub(1, std::memory_order_acq_rel) != 1) return;
      delete count;
    }
    UiDesktopMessengerRelease(messenger_);
  }

  UiDesktopMessengerRef get() const { return messenger_; }

 private:
  // The count of the holds sharing the reference, made on the first copy
  // (then counting this hold and the new copy); a copy that loses the race
  // to make it drops its own and counts itself in the winner's.
  std::atomic<int>* Share() const {
    std::atomic<int>* count = count_.load(std::memory_order_acquire);
    if (count == nullptr) {
      auto* made = new std::atomic<int>(1);
      if (count_.compare_exchange_strong(count, made, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
        count = made;
      } else {
        delete made;
      }
    }
    count->fetch_add(1, std::memory_order_relaxed);
    return count;
  }

  // Null once moved from.
  UiDesktopMessengerRef messenger_;
  mutable std::atomic<std::atomic<int>*> count_{nullptr};
};

// The answer callable of one incoming message. Copies share the hold but
// each has its own response handle, cleared once the answer went out.
class MessageAnswer {
 public:
  MessageAnswer(UiDesktopMessengerRef messenger,
                const UiDesktopMessageResponseHandle* response_handle)
      : messenger_(messenger), response_handle_(response_handle) {}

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
  MessageAnswer answer(messenger, message->response_handle);
  handler(message->message, message->message_size, std::move(answer));
}

void ForwardReply(const uint8_t* data, size_t data_size, void* user_data) {
  std::unique_ptr<ReplyFn> reply(static_cast<ReplyFn*>(user_data));
  (*reply)(data, data_size);
}

}  // namespace ui
