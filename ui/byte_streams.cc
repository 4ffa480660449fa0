#include "ui/byte_streams.h"

#include <algorithm>
#include <iostream>

namespace ui {

void ReportInvalidRead() {
  std::cerr << "Invalid read in StandardCodecByteStreamReader" << std::endl;
}

void ByteBufferStreamWriter::Grow(size_t length) {
  // Doubling, but from a first block that holds a typical message whole, so
  // that a small message costs one allocation rather than one per doubling.
  constexpr size_t kFirstBlock = 256;
  buffer_->reserve(std::max(
      {buffer_->size() + length, 2 * buffer_->capacity(), kFirstBlock}));
}

}  // namespace ui
