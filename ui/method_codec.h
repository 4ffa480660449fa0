// MethodCodec: turns MethodCalls and their answers into byte messages and
// back. Implementations keep no state of their own and may be used from any
// thread at once.
#ifndef UI_METHOD_CODEC_H_
#define UI_METHOD_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/method_call.h"
#include "ui/method_result.h"

namespace ui {

template <typename T>
class MethodCodec {
 public:
  MethodCodec() = default;
  virtual ~MethodCodec() = default;

  MethodCodec(const MethodCodec&) = delete;
  MethodCodec& operator=(const MethodCodec&) = delete;

  // A new call, or null when the message is not a valid call.
  virtual std::unique_ptr<MethodCall<T>> DecodeCall(
      const uint8_t* message, size_t message_size) const = 0;
  virtual std::unique_ptr<std::vector<uint8_t>> EncodeCall(
      const MethodCall<T>& call) const = 0;
  // `result` null: success without a value.
  virtual std::unique_ptr<std::vector<uint8_t>> EncodeSuccessReply(
      const T* result) const = 0;
  virtual std::unique_ptr<std::vector<uint8_t>> EncodeErrorReply(
      const std::string& error_code, const std::string& error_message,
      const T* error_details) const = 0;
  // Completes `result` with the decoded answer and returns true, or returns
  // false (leaving `result` untouched) when the envelope is unknown.
  virtual bool DecodeReplyInto(const uint8_t* reply, size_t reply_size,
                               MethodResult<T>* result) const = 0;
};

}  // namespace ui

#endif  // UI_METHOD_CODEC_H_
