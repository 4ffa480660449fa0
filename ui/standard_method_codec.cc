/*
 * Turns method calls and their answers into byte messages and back, writing and reading every
 * value through the serializer given at construction. Each encoder fills a fresh Message: a reply
 * first gets a one-byte success or error flag, then the values follow in a fixed order. The
 * decoders read them back in that same order through a ByteBufferStreamReader. Shared keeps one
 * codec per serializer in a locked process-wide table; a codec holds no other state.
 */
#include "ui/standard_method_codec.h"

#include <iostream>
#include <map>
#include <mutex>
#include <utility>
#include <variant>

#include "ui/byte_streams.h"

namespace ui {
namespace {

// The only two flag values; DecodeReplyInto returns false for any other first byte.
constexpr uint8_t kSuccessFlag = 0;
constexpr uint8_t kErrorFlag = 1;

// A fresh message and a writer appending to it.
struct Message {
  // Kept on the heap so an encoder can return the vector by moving the pointer out, while the
  // writer keeps pointing at the same storage.
  std::unique_ptr<std::vector<uint8_t>> bytes =
      std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter writer{bytes.get()};
};

// The value behind `value`, or a null one.
const EncodableValue& OrNull(const EncodableValue* value) {
  static const EncodableValue null_value;
  return value != nullptr ? *value : null_value;
}

}  // namespace

const StandardMethodCodec& StandardMethodCodec::Shared(
    const StandardCodecSerializer* serializer) {
  if (serializer == nullptr) {
    serializer = &StandardCodecSerializer::Shared();
  }
  // Created on first use and never freed, so that the references handed out
  // stay valid through process exit.
  struct Table {
    std::mutex mutex;
    std::map<const StandardCodecSerializer*,
             std::unique_ptr<StandardMethodCodec>>
        codecs;
  };
  static Table* const table = new Table();
  const std::lock_guard<std::mutex> lock(table->mutex);
  // operator[] inserts an empty slot on the first lookup, so a null entry means this serializer
  // has no codec yet.
  std::unique_ptr<StandardMethodCodec>& codec = table->codecs[serializer];
  if (codec == nullptr) {
    codec = std::make_unique<StandardMethodCodec>(serializer);
  }
  return *codec;
}

StandardMethodCodec::StandardMethodCodec(
    const StandardCodecSerializer* serializer)
    : serializer_(serializer) {}

std::unique_ptr<MethodCall<EncodableValue>> StandardMethodCodec::DecodeCall(
    const uint8_t* message, size_t message_size) const {
  ByteBufferStreamReader reader(message, message_size);
  EncodableValue name = serializer_->ReadTaggedValue(&reader);
  if (!name.IsString()) {
    std::cerr << "Invalid method call; method name is not a string."
              << std::endl;
    return nullptr;
  }
  auto arguments =
      std::make_unique<EncodableValue>(serializer_->ReadTaggedValue(&reader));
  return std::make_unique<MethodCall<EncodableValue>>(
      std::get<std::string>(name), std::move(arguments));
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeCall(
    const MethodCall<EncodableValue>& call) const {
  Message message;
  serializer_->WriteValue(EncodableValue(call.GetName()), &message.writer);
  serializer_->WriteValue(OrNull(call.GetArguments()), &message.writer);
  return std::move(message.bytes);
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeSuccessReply(
    const EncodableValue* result) const {
  Message message;
  // The flag is byte 0, so later padding counts from it: a double result is written as 00, tag 06,
  // six pad bytes to reach offset 8, then the eight data bytes.
  message.writer.WriteByte(kSuccessFlag);
  serializer_->WriteValue(OrNull(result), &message.writer);
  return std::move(message.bytes);
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeErrorReply(
    const std::string& error_code, const std::string& error_message,
    const EncodableValue* error_details) const {
  Message message;
  message.writer.WriteByte(kErrorFlag);
  serializer_->WriteValue(EncodableValue(error_code), &message.writer);
  serializer_->WriteValue(
      error_message.empty() ? EncodableValue() : EncodableValue(error_message),
      &message.writer);
  serializer_->WriteValue(OrNull(error_details), &message.writer);
  return std::move(message.bytes);
}

bool StandardMethodCodec::DecodeReplyInto(
    const uint8_t* reply, size_t reply_size,
    MethodResult<EncodableValue>* result) const {
  ByteBufferStreamReader reader(reply, reply_size);
  // An empty reply reads as flag 0 after an invalid-read line, so it completes as a success
  // without a value.
  const uint8_t flag = reader.ReadByte();
  if (flag == kSuccessFlag) {
    const EncodableValue value = serializer_->ReadTaggedValue(&reader);
    result->Success(value.IsNull() ? nullptr : &value);
    return true;
  }
  if (flag == kErrorFlag) {
    const EncodableValue code = serializer_->ReadTaggedValue(&reader);
    const EncodableValue message = serializer_->ReadTaggedValue(&reader);
    const EncodableValue details = serializer_->ReadTaggedValue(&reader);
    // Checked before completing, so a malformed error envelope throws and leaves `result` pending.
    if (!code.IsString() || !(message.IsNull() || message.IsString())) {
      throw std::bad_variant_access();
    }
    result->Error(
        std::get<std::string>(code),
        message.IsNull() ? std::string() : std::get<std::string>(message),
        details.IsNull() ? nullptr : &details);
    return true;
  }
  return false;
}

}  // namespace ui
