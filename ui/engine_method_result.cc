/*
 * Holds one message's answer callable and fires it at most once. It writes a warning to standard
 * error when it is destroyed unused or asked to answer twice.
 */
#include "ui/engine_method_result.h"

#include <iostream>

namespace ui {

OneShotReply::OneShotReply(ReplyFn reply) : reply_(std::move(reply)) {}

OneShotReply::~OneShotReply() {
  if (reply_) {
    std::cerr << "Warning: Failed to respond to a message. This is a memory "
                 "leak."
              << std::endl;
  }
}

void OneShotReply::Send(const std::vector<uint8_t>* answer) {
  if (!reply_) {
    std::cerr << "Error: Only one of Success, Error, or NotImplemented can be "
                 "called,"
              << " and it can be called exactly once. Ignoring duplicate "
                 "result."
              << std::endl;
    return;
  }
  // The callable is moved out and cleared before it runs, so a Send reached again from inside the
  // reply finds it empty and is ignored.
  ReplyFn reply = std::move(reply_);
  reply_ = nullptr;
  const bool empty = answer == nullptr || answer->empty();
  reply(empty ? nullptr : answer->data(), empty ? 0 : answer->size());
}

}  // namespace ui
