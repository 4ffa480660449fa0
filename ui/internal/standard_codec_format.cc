/*
 * Writes the codec's diagnostic lines to standard error, each ended with std::endl so it is
 * flushed whole; the nesting line names kMaxNestingDepth and the size line the element count that
 * was written as null.
 */
#include "ui/internal/standard_codec_format.h"

#include <iostream>

namespace ui {
namespace internal {

void ReportTooDeep() {
  std::cerr << "Nesting too deep in StandardCodecSerializer::ReadValueOfType:"
               " more than "
            << StandardCodecSerializer::kMaxNestingDepth
            << " nested lists and maps" << std::endl;
}

void ReportUnknownType(uint8_t type) {
  // Cast to int so the tag prints as a number rather than as a character.
  std::cerr << "Unknown type in StandardCodecSerializer::ReadValueOfType: "
            << static_cast<int>(type) << std::endl;
}

void ReportTooLarge(size_t size) {
  std::cerr << "Value too large in StandardCodecSerializer::WriteValue: "
            << size << " elements; written as null" << std::endl;
}

void ReportCustomValue() {
  std::cerr << "Unhandled custom type in StandardCodecSerializer::"
               "WriteValue. Custom types require codec extensions."
            << std::endl;
}

}  // namespace internal
}  // namespace ui
