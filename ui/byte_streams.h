// The byte streams that the standard codec reads from and writes to: the
// abstract ByteStreamReader and ByteStreamWriter, and their buffer-backed
// implementations ByteBufferStreamReader (over memory it does not own) and
// ByteBufferStreamWriter (appending to a vector it does not own). A reader or
// writer lives for one decode or encode and stays on the thread that made it.
#ifndef UI_BYTE_STREAMS_H_
#define UI_BYTE_STREAMS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace ui {

// A source of bytes read front to back.
class ByteStreamReader {
 public:
  ByteStreamReader() = default;
  virtual ~ByteStreamReader() = default;

  ByteStreamReader(const ByteStreamReader&) = delete;
  ByteStreamReader& operator=(const ByteStreamReader&) = delete;

  // The next byte; advances by one.
  virtual uint8_t ReadByte() = 0;
  // Copies `length` bytes to `buffer` and advances by `length`.
  virtual void ReadBytes(uint8_t* buffer, size_t length) = 0;
  // Advances the position to the next multiple of `alignment`.
  virtual void SkipToAlignment(uint8_t alignment) = 0;
  // How many bytes are left to read, or kUnknownSize when the source cannot
  // tell. The standard codec uses it to refuse sizes that the rest of the
  // message cannot hold; a reader that answers kUnknownSize gets no such
  // protection.
  virtual size_t RemainingBytes() const { return kUnknownSize; }

  static constexpr size_t kUnknownSize = std::numeric_limits<size_t>::max();
};

// A sink of bytes appended at the end.
class ByteStreamWriter {
 public:
  ByteStreamWriter() = default;
  virtual ~ByteStreamWriter() = default;

  ByteStreamWriter(const ByteStreamWriter&) = delete;
  ByteStreamWriter& operator=(const ByteStreamWriter&) = delete;

  // Appends one byte.
  virtual void WriteByte(uint8_t byte) = 0;
  // Appends `length` bytes from `bytes`.
  virtual void WriteBytes(const uint8_t* bytes, size_t length) = 0;
  // Appends zero bytes until the output length is a multiple of `alignment`.
  virtual void PadToAlignment(uint8_t alignment) = 0;
};

// Writes the line "Invalid read in StandardCodecByteStreamReader" to standard
// error and flushes it: the one report of every read that the input cannot
// satisfy, whether the reader or the codec above it finds out.
void ReportInvalidRead();

// Reads from `size` bytes at `bytes`, which must outlive the reader. The
// position only moves forward and counts from `bytes`, not from an address.
// A read past the end writes "Invalid read in StandardCodecByteStreamReader"
// to standard error, copies nothing (ReadByte returns 0) and does not advance.
// The functions are defined here so that a caller holding this very type
// (the standard codec's decoder does) gets them inlined.
class ByteBufferStreamReader final : public ByteStreamReader {
 public:
  ByteBufferStreamReader(const uint8_t* bytes, size_t size)
      : bytes_(bytes), size_(size) {}

  uint8_t ReadByte() override {
    if (position_ >= size_) {
      ReportInvalidRead();
      return 0;
    }
    return bytes_[position_++];
  }
  void ReadBytes(uint8_t* buffer, size_t length) override {
    const uint8_t* bytes = Take(length);
    if (bytes != nullptr && length > 0) std::memcpy(buffer, bytes, length);
  }
  // Does not check the size: the position may pass the end, and the next read
  // then fails as above.
  void SkipToAlignment(uint8_t alignment) override {
    if (alignment == 0) return;
    const size_t remainder = position_ % alignment;
    if (remainder != 0) position_ += alignment - remainder;
  }
  // Zero once the position is at or past the end.
  size_t RemainingBytes() const override {
    return position_ < size_ ? size_ - position_ : 0;
  }

  // The next `length` bytes where they lie in the reader's memory, advancing
  // past them: ReadBytes without the copy, for a caller that builds its value
  // straight from the message. The pointer is valid as long as that memory.
  // A read past the end fails as above and returns nullptr; an alignment
  // skip may have left the position past the end, and then even a read of
  // zero bytes fails.
  const uint8_t* Take(size_t length) {
    if (position_ > size_ || length > size_ - position_) {
      ReportInvalidRead();
      return nullptr;
    }
    const uint8_t* bytes = bytes_ + position_;
    position_ += length;
    return bytes;
  }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t position_ = 0;
};

// Appends to `*buffer`, which must outlive the writer. Alignment is computed on
// the vector's whole length, so a fresh vector aligns relative to the start
// of the message. Never fails (beyond the vector's own std::bad_alloc). As
// for the reader, the functions are defined here to be inlined.
class ByteBufferStreamWriter final : public ByteStreamWriter {
 public:
  explicit ByteBufferStreamWriter(std::vector<uint8_t>* buffer)
      : buffer_(buffer) {}

  void WriteByte(uint8_t byte) override {
    Reserve(1);
    buffer_->push_back(byte);
  }
  void WriteBytes(const uint8_t* bytes, size_t length) override {
    if (length == 0) return;
    Reserve(length);
    buffer_->insert(buffer_->end(), bytes, bytes + length);
  }
  void PadToAlignment(uint8_t alignment) override {
    if (alignment == 0) return;
    const size_t remainder = buffer_->size() % alignment;
    if (remainder == 0) return;
    for (size_t i = remainder; i < alignment; ++i) {
      WriteByte(0);
    }
  }

 private:
  // Makes room for `length` more bytes.
  void Reserve(size_t length) {
    if (buffer_->capacity() - buffer_->size() < length) Grow(length);
  }
  void Grow(size_t length);

  std::vector<uint8_t>* buffer_;
};

}  // namespace ui

#endif  // UI_BYTE_STREAMS_H_
