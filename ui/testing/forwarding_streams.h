// Streams for the codec tests: a reader and a writer of other types than the
// buffer ones, which pass every call on to a buffer stream, so that a test can
// run the serializer's general path beside its buffer path; and the line a
// read past the end of the input writes to standard error.
#ifndef UI_TESTING_FORWARDING_STREAMS_H_
#define UI_TESTING_FORWARDING_STREAMS_H_

#include <cstddef>
#include <cstdint>

#include "ui/byte_streams.h"

namespace ui {
namespace testing {

// The line a read past the end of the input writes to standard error.
inline constexpr char kInvalidRead[] =
    "Invalid read in StandardCodecByteStreamReader\n";

// A reader of another type than ByteBufferStreamReader that passes every
// call on to `reader`. The standard serializer decodes from the buffer
// reader itself without calling it; from this one it takes its general
// path, every byte and nested value through a virtual call, as for any
// reader of its users.
class ForwardingReader : public ByteStreamReader {
 public:
  explicit ForwardingReader(ByteStreamReader* reader) : reader_(reader) {}

  uint8_t ReadByte() override { return reader_->ReadByte(); }
  void ReadBytes(uint8_t* buffer, size_t length) override {
    reader_->ReadBytes(buffer, length);
  }
  void SkipToAlignment(uint8_t alignment) override {
    reader_->SkipToAlignment(alignment);
  }
  size_t RemainingBytes() const override { return reader_->RemainingBytes(); }

 private:
  ByteStreamReader* const reader_;
};

// The same for writing: a writer of another type than ByteBufferStreamWriter
// that passes every call on to `writer`.
class ForwardingWriter : public ByteStreamWriter {
 public:
  explicit ForwardingWriter(ByteStreamWriter* writer) : writer_(writer) {}

  void WriteByte(uint8_t byte) override { writer_->WriteByte(byte); }
  void WriteBytes(const uint8_t* bytes, size_t length) override {
    writer_->WriteBytes(bytes, length);
  }
  void PadToAlignment(uint8_t alignment) override {
    writer_->PadToAlignment(alignment);
  }

 private:
  ByteStreamWriter* const writer_;
};

}  // namespace testing
}  // namespace ui

#endif  // UI_TESTING_FORWARDING_STREAMS_H_
