// CallChannel: one named method channel over a BinaryMessenger. Incoming
// messages are decoded with the channel's method codec into a MethodCall,
// which is handed with an EngineMethodResult to the channel's call handler;
// whatever the handler answers goes back encoded with the same codec.
#ifndef UI_CALL_CHANNEL_H_
#define UI_CALL_CHANNEL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "ui/binary_messenger.h"
#include "ui/engine_method_result.h"
#include "ui/method_call.h"
#include "ui/method_codec.h"
#include "ui/method_result.h"

namespace ui {

// Handles one call. It owns `result` from the moment it is called and may
// complete it at once or move it away (to a worker thread) and complete it
// later; `call` dies when the handler returns, so a later answer copies what
// it needs first.
template <typename T>
using CallHandlerFn = std::function<void(
    const MethodCall<T>& call, std::unique_ptr<MethodResult<T>> result)>;

template <typename T>
class CallChannel {
 public:
  // `messenger` and `codec` are not owned: the messenger must outlive every
  // message delivered to the channel, the codec every answer. Registers
  // nothing until a handler is set.
  CallChannel(BinaryMessenger* messenger, const std::string& name,
              const MethodCodec<T>* codec)
      : messenger_(messenger), name_(name), codec_(codec) {}

  CallChannel(const CallChannel&) = delete;
  CallChannel& operator=(const CallChannel&) = delete;

  // Installs `handler` with the messenger, replacing an earlier one; an
  // empty handler unregisters the channel. Platform thread only. A message
  // that is not a valid call writes "Unable to construct method call from
  // message on channel <name>" to standard error and is answered with the
  // empty answer (NotImplemented) without reaching the handler.
  void SetCallHandler(CallHandlerFn<T> handler) const {
    if (!handler) {
      messenger_->SetChannelHandler(name_, nullptr);
      return;
    }
    messenger_->SetChannelHandler(
        name_, [handler = std::move(handler), codec = codec_, name = name_](
                   const uint8_t* message, size_t message_size, ReplyFn reply) {
          auto result =
              std::make_unique<EngineMethodResult<T>>(std::move(reply), codec);
          std::unique_ptr<MethodCall<T>> call =
              codec->DecodeCall(message, message_size);
          if (!call) {
            std::cerr << "Unable to construct method call from message on "
                         "channel "
                      << name << std::endl;
            result->NotImplemented();
            return;
          }
          handler(*call, std::move(result));
        });
  }

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  const MethodCodec<T>* codec_;
};

}  // namespace ui

#endif  // UI_CALL_CHANNEL_H_
