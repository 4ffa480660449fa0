// StandardMethodCodec: method calls and their answers as standard-codec
// values behind a one-byte envelope flag. A call is the method name (a string
// value) followed by the arguments value; a success answer is the flag 0 and
// the result value; an error answer is the flag 1, the code, the message (null
// when empty) and the details. Alignment counts from the first byte of the
// message. The codec keeps no state besides its serializer: every operation
// may run on any thread at once.
#ifndef UI_STANDARD_METHOD_CODEC_H_
#define UI_STANDARD_METHOD_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/encodable_value.h"
#include "ui/method_call.h"
#include "ui/method_codec.h"
#include "ui/method_result.h"
#include "ui/standard_codec.h"

namespace ui {

class StandardMethodCodec : public MethodCodec<EncodableValue> {
 public:
  // The codec for `serializer` (null: StandardCodecSerializer::Shared()). The
  // first request for a serializer creates its codec, later ones return the
  // same object; codecs live in a process-wide table that is never freed, so
  // the reference stays valid until the process ends. The table is guarded by
  // a lock, so any thread may call it. `serializer` must outlive the process's
  // use of the codec.
  static const StandardMethodCodec& Shared(
      const StandardCodecSerializer* serializer = nullptr);

  // Uses `serializer` (not owned, must outlive the codec) for every value.
  explicit StandardMethodCodec(const StandardCodecSerializer* serializer);
  ~StandardMethodCodec() override = default;

  // The call, whose arguments pointer is never null (a missing arguments value
  // reads as null, after an invalid-read line); or null, after the line
  // "Invalid method call; method name is not a string.", when the first value
  // is not a string. Bytes after the second value are ignored.
  std::unique_ptr<MethodCall<EncodableValue>> DecodeCall(
      const uint8_t* message, size_t message_size) const override;
  // The name as a string value, then the arguments or a null.
  std::unique_ptr<std::vector<uint8_t>> EncodeCall(
      const MethodCall<EncodableValue>& call) const override;
  // Flag 0, then `result` or a null.
  std::unique_ptr<std::vector<uint8_t>> EncodeSuccessReply(
      const EncodableValue* result) const override;
  // Flag 1, the code as a string (also when empty), the message as a string or
  // a null when it is empty, then `error_details` or a null.
  std::unique_ptr<std::vector<uint8_t>> EncodeErrorReply(
      const std::string& error_code, const std::string& error_message,
      const EncodableValue* error_details) const override;
  // Completes `result` with the decoded answer and returns true, or returns
  // false without touching it when the flag is neither 0 nor 1. A null result
  // value or null details complete it without a value or details. An empty
  // answer reads as flag 0 (after an invalid-read line): success without a
  // value. An error envelope whose code is not a string, or whose message is
  // neither null nor a string, throws std::bad_variant_access and leaves
  // `result` pending.
  bool DecodeReplyInto(const uint8_t* reply, size_t reply_size,
                       MethodResult<EncodableValue>* result) const override;

 private:
  const StandardCodecSerializer* serializer_;
};

}  // namespace ui

#endif  // UI_STANDARD_METHOD_CODEC_H_
