// StandardCodecSerializer: the standard binary encoding of one EncodableValue,
// spoken by the UI engine's side of every channel. One tag byte, then a
// payload whose layout depends on the tag; sizes in a one-, three- or
// five-byte form; multi-byte numbers little-endian and aligned to their width
// relative to the start of the message. The serializer is stateless: the
// shared instance may be used from any number of threads at once. It never
// throws for bad input: it writes one line to standard error and yields a
// best-effort value.
#ifndef UI_STANDARD_CODEC_H_
#define UI_STANDARD_CODEC_H_

#include <cstddef>
#include <cstdint>

#include "ui/byte_streams.h"
#include "ui/encodable_value.h"

namespace ui {

class StandardCodecSerializer {
 public:
  // Lists and maps nest at most this deep in a decoded value. Decoding,
  // copying, comparing and destroying a value recurse once per level, so the
  // limit bounds the stack a message from outside can make the host use: at
  // 128 levels all of them together take under 48 KiB of stack in an
  // optimised build and about 300 KiB in an unoptimised AddressSanitizer
  // build, inside the 1 MiB of a default Windows thread either way, with room
  // for the caller. User-interface messages nest a handful of levels. A list or
  // map that would be one level deeper is read as null, after the line "Nesting
  // too deep in StandardCodecSerializer::ReadValueOfType: more than 128 nested
  // lists and maps" on standard error; decoding goes on at the byte after its
  // tag, as for an unknown tag.
  static constexpr int kMaxNestingDepth = 128;
  // The largest size the wire format can hold.
  static constexpr uint64_t kMaxLength = 0xFFFFFFFFu;

  StandardCodecSerializer() = default;
  virtual ~StandardCodecSerializer() = default;

  StandardCodecSerializer(const StandardCodecSerializer&) = delete;
  StandardCodecSerializer& operator=(const StandardCodecSerializer&) = delete;

  // The shared default serializer, created on first use (thread-safe) and
  // destroyed at process exit.
  static const StandardCodecSerializer& Shared();

  // Writes the tag and the payload of `value` to `stream`. Nested values go
  // through this same virtual WriteValue. A CustomValue is written as a null
  // (tag 0) after the line "Unhandled custom type in
  // StandardCodecSerializer::WriteValue. Custom types require codec
  // extensions." A string, list or map with more than kMaxLength bytes,
  // elements or entries is written as a null too, after the line "Value too
  // large in StandardCodecSerializer::WriteValue: N elements; written as
  // null", so the size never disagrees with the bytes that follow.
  virtual void WriteValue(const EncodableValue& value,
                          ByteStreamWriter* stream) const;

  // Decodes the payload of a value whose tag `type` the caller has already
  // read. Nested values go through ReadTaggedValue, hence through this same
  // virtual ReadValueOfType. An unknown tag (above 14) yields null after the
  // line "Unknown type in StandardCodecSerializer::ReadValueOfType: <tag>";
  // nothing of its payload is skipped. Reads past the end are reported by the
  // reader and yield zeros.
  // Input from outside cannot make it allocate or loop beyond what the
  // remaining bytes can hold (when the reader can tell how many remain):
  // - a string or byte list whose declared size is more than the remaining
  //   bytes, a typed list whose elements need more than the bytes that remain
  //   after its alignment padding, and a list or map whose count is more than
  //   the remaining bytes could hold (one byte per element, two per entry) are
  //   each read as an empty value of its kind, after one "Invalid read in
  //   StandardCodecByteStreamReader" line; the position is then right after
  //   the size, for a typed list right after the padding that follows its
  //   size;
  // - a list or map whose input ends before all its elements were read keeps
  //   the elements read so far, after one such line.
  // Well-formed input is never affected by either rule.
  virtual EncodableValue ReadValueOfType(uint8_t type,
                                         ByteStreamReader* stream) const;

  // Reads one tag byte, then returns ReadValueOfType of it. An empty stream
  // yields null after one invalid-read line.
  EncodableValue ReadTaggedValue(ByteStreamReader* stream) const;

  // Writes `size` in the one-, three- or five-byte form. Throws
  // std::length_error for a size above kMaxLength, which the format cannot
  // hold (WriteValue never passes one).
  void WriteLength(size_t size, ByteStreamWriter* stream) const;
  // Reads a size written by WriteLength; a long form holding a small number
  // is accepted. A truncated size reads as 0 after an invalid-read line.
  size_t ReadLength(ByteStreamReader* stream) const;
};

}  // namespace ui

#endif  // UI_STANDARD_CODEC_H_
