#include "client/byte_streams.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace ui {

void ReportInvalidRead() {
  std::cerr << "Invalid read in StandardCodecByteStreamReader" << std::endl;
}

uint8_t ByteBufferStreamReader::ReadByte() {
  if (position_ >= size_) {
    ReportInvalidRead();
    return 0;
  }
  return bytes_[position_++];
}

void ByteBufferStreamReader::ReadBytes(uint8_t* buffer, size_t length) {
  // An alignment skip may have left the position past the end; then even a
  // read of zero bytes fails.
  if (position_ > size_ || length > size_ - position_) {
    ReportInvalidRead();
    return;
  }
  if (length > 0) {
    std::memcpy(buffer, bytes_ + position_, length);
  }
  position_ += length;
}

void ByteBufferStreamReader::SkipToAlignment(uint8_t alignment) {
  if (alignment == 0) return;
  const size_t remainder = position_ % alignment;
  if (remainder != 0) {
    position_ += alignment - remainder;
  }
}

size_t ByteBufferStreamReader::RemainingBytes() const {
  return position_ < size_ ? size_ - position_ : 0;
}

void ByteBufferStreamWriter::Reserve(size_t length) {
  const size_t size = buffer_->size();
  if (buffer_->capacity() - size >= length) return;
  // Doubling, but from a first block that holds a typical message whole, so
  // that a small message costs one allocation rather than one per doubling.
  constexpr size_t kFirstBlock = 256;
  buffer_->reserve(
      std::max({size + length, 2 * buffer_->capacity(), kFirstBlock}));
}

void ByteBufferStreamWriter::WriteByte(uint8_t byte) {
  Reserve(1);
  buffer_->push_back(byte);
}

void ByteBufferStreamWriter::WriteBytes(const uint8_t* bytes, size_t length) {
  if (length == 0) return;
  Reserve(length);
  buffer_->insert(buffer_->end(), bytes, bytes + length);
}

void ByteBufferStreamWriter::PadToAlignment(uint8_t alignment) {
  if (alignment == 0) return;
  const size_t remainder = buffer_->size() % alignment;
  if (remainder == 0) return;
  for (size_t i = remainder; i < alignment; ++i) {
    WriteByte(0);
  }
}

}  // namespace ui
