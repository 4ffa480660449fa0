#include "client/byte_streams.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace ui {

void ReportInvalidRead() {
  std::cerr << "Invalid read in StandardCodecByteStreamReader" << std::endl;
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
