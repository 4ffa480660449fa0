// EngineMethodResult: the MethodResult handed to a channel's call handler.
// It encodes the answer with the channel's method codec and sends it through
// the message's one-shot answer callable (OneShotReply), at most once: a
// second completion is reported and ignored, and a result destroyed without
// an answer reports the leak.
#ifndef UI_ENGINE_METHOD_RESULT_H_
#define UI_ENGINE_METHOD_RESULT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/binary_messenger.h"
#include "ui/method_codec.h"
#include "ui/method_result.h"

namespace ui {

// Holds one message's answer callable until its single use. Not locked: one
// holder must not be used from two threads at the same time.
class OneShotReply {
 public:
  explicit OneShotReply(ReplyFn reply);
  // Writes "Warning: Failed to respond to a message. This is a memory
  // leak." to standard error when the callable was never used; dropping it
  // releases the engine messenger it kept referenced.
  ~OneShotReply();

  OneShotReply(const OneShotReply&) = delete;
  OneShotReply& operator=(const OneShotReply&) = delete;

  // Sends `answer` (null or empty: the empty answer) through the callable
  // and drops it. Once it is gone, writes the duplicate-result line to
  // standard error instead and sends nothing.
  void Send(const std::vector<uint8_t>* answer);

 private:
  ReplyFn reply_;
};

template <typename T>
class EngineMethodResult : public MethodResult<T> {
 public:
  // Takes the message's answer callable; `codec` (not owned) must outlive
  // the result.
  EngineMethodResult(ReplyFn reply, const MethodCodec<T>* codec)
      : reply_(std::move(reply)), codec_(codec) {}
  ~EngineMethodResult() override = default;

  // Each sends its answer once; any thread, but not two at the same time.
  // `result` and `error_details` are only read during the call.
  void Success(const T* result) override {
    reply_.Send(codec_->EncodeSuccessReply(result).get());
  }
  void Error(const std::string& error_code, const std::string& error_message,
             const T* error_details) override {
    reply_.Send(
        codec_->EncodeErrorReply(error_code, error_message, error_details)
            .get());
  }
  // The empty answer, without the codec.
  void NotImplemented() override { reply_.Send(nullptr); }

  using MethodResult<T>::Success;
  using MethodResult<T>::Error;

 private:
  // Held in place: one allocation less on every call.
  OneShotReply reply_;
  const MethodCodec<T>* codec_;
};

}  // namespace ui

#endif  // UI_ENGINE_METHOD_RESULT_H_
