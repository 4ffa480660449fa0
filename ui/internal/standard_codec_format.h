// The standard codec's wire format, shared by its two paths: the type tags,
// the pieces that read and write sizes and numbers, and the two type switches
// (DecodePayload and WriteValueTo). Each is a template over the stream or
// decoder it works with, so that the general path (any ByteStreamReader or
// ByteStreamWriter, through their virtual functions; standard_codec.cc) and
// the buffer path (standard_codec_buffer.cc) read and write the very same
// bytes. Not for callers: they use ui/standard_codec.h.
#ifndef UI_INTERNAL_STANDARD_CODEC_FORMAT_H_
#define UI_INTERNAL_STANDARD_CODEC_FORMAT_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "ui/byte_streams.h"
#include "ui/encodable_value.h"
#include "ui/standard_codec.h"

namespace ui {
namespace internal {

// Numbers are copied as they lie in memory, so the format's little-endian
// order must be the machine's. GCC and Clang say so through their predefined
// macros; MSVC defines none, but every Windows target is little-endian. Any
// other compiler stops here until a check of its own is added.
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "numbers are copied as they lie in memory: little-endian only");
#elif !defined(_WIN32)
#error "cannot tell this machine's byte order: little-endian only"
#endif

// Wire tags.
enum Tag : uint8_t {
  kTagNull = 0,
  kTagTrue = 1,
  kTagFalse = 2,
  kTagInt32 = 3,
  kTagInt64 = 4,
  kTagLargeInt = 5,
  kTagDouble = 6,
  kTagString = 7,
  kTagUint8List = 8,
  kTagInt32List = 9,
  kTagInt64List = 10,
  kTagDoubleList = 11,
  kTagList = 12,
  kTagMap = 13,
  kTagFloatList = 14,
};

// The codec's lines on standard error (besides the reader's invalid-read
// line, ui/byte_streams.h), each written and flushed whole; defined in
// standard_codec_format.cc.
// "Nesting too deep in StandardCodecSerializer::ReadValueOfType: ...".
void ReportTooDeep();
// "Unknown type in StandardCodecSerializer::ReadValueOfType: <type>".
void ReportUnknownType(uint8_t type);
// "Value too large in StandardCodecSerializer::WriteValue: ...".
void ReportTooLarge(size_t size);
// "Unhandled custom type in StandardCodecSerializer::WriteValue. ...".
void ReportCustomValue();

// Everything below has internal linkage: each of the two codec paths that
// include this header gets copies of its own, which GCC inlines into its
// loops. With
// one shared copy of each, GCC 12 keeps Header::AddPayload out of line, and
// encoding "vpnStart" or the 10,000 strings of the codec benchmark takes
// about 10 % more instructions (codec_profile under callgrind).
namespace {

// ---- reading: the helpers below that take a `Reader` serve both the general
// decoder (any ByteStreamReader, through its virtual functions) and the
// buffer decoder (a ByteBufferStreamReader, whose functions are then
// inlined) ----

// A nested list never reserves more elements than this up front, however
// many it declares: together with the nesting limit this bounds what a
// message can make the reader set aside before the elements are actually
// there. Longer nested lists grow as their elements arrive.
constexpr size_t kMaxReserve = 64;

// How many elements a list at `depth` (1 for the outermost) reserves for
// `count` declared ones, which are known to fit in the remaining bytes. The
// outermost list reserves what it declares (at most one element per
// remaining byte); nested ones would each reserve for the same bytes.
inline size_t ListReserve(int depth, size_t count) {
  return depth == 1 ? count : std::min(count, kMaxReserve);
}

// Whether `count` elements of `element_size` bytes fit in what `stream` has
// left; always true when the stream cannot tell.
template <typename Reader>
bool Fits(const Reader* stream, size_t count, size_t element_size) {
  return count <= stream->RemainingBytes() / element_size;
}

template <typename T, typename Reader>
T ReadNumber(Reader* stream) {
  T value{};
  stream->ReadBytes(reinterpret_cast<uint8_t*>(&value), sizeof(T));
  return value;
}

// A size in the one-, three- or five-byte form; see
// StandardCodecSerializer::ReadLength.
template <typename Reader>
size_t ReadLengthFrom(Reader* stream) {
  const uint8_t first = stream->ReadByte();
  if (first < 254) return first;
  if (first == 254) return ReadNumber<uint16_t>(stream);
  return ReadNumber<uint32_t>(stream);
}

// The element count of a list or map whose elements take at least
// `element_size` bytes each; 0 after an invalid-read line when the rest of the
// input cannot hold that many, so that the list or map is read as empty.
template <typename Reader>
size_t ReadCount(Reader* stream, size_t element_size) {
  const size_t count = ReadLengthFrom(stream);
  if (Fits(stream, count, element_size)) return count;
  ReportInvalidRead();
  return 0;
}

// Whether the input goes on to another element of a list or map; when it
// has ended, the list or map keeps what was read, after an invalid-read line.
template <typename Reader>
bool ElementFollows(const Reader* stream) {
  if (stream->RemainingBytes() != 0) return true;
  ReportInvalidRead();
  return false;
}

// A typed list: a size, alignment to the element width (also for an empty
// list), then the elements in one copy (they may lie unaligned in memory,
// so they are zero-filled first and copied over).
template <typename T, typename Reader>
void ReadTypedList(Reader* stream, EncodableValue* value) {
  const size_t count = ReadLengthFrom(stream);
  stream->SkipToAlignment(sizeof(T));
  if (!Fits(stream, count, sizeof(T))) {
    ReportInvalidRead();
    value->emplace<std::vector<T>>();
    return;
  }
  std::vector<T>& list = value->emplace<std::vector<T>>(count);
  stream->ReadBytes(reinterpret_cast<uint8_t*>(list.data()), count * sizeof(T));
}

// The type switch of both decoders: reads the payload of a value tagged
// `type` into `value`, which is null. Numbers and typed lists are read alike
// from the decoder's stream(); `decoder` reads strings, byte lists and nested
// lists and maps in its own way (ReadByteArray, ReadNested).
template <typename Decoder>
void DecodePayload(uint8_t type, Decoder* decoder, EncodableValue* value) {
  auto* const stream = decoder->stream();
  switch (type) {
    case kTagNull:
      return;
    case kTagTrue:
      value->emplace<bool>(true);
      return;
    case kTagFalse:
      value->emplace<bool>(false);
      return;
    case kTagInt32:
      value->emplace<int32_t>(ReadNumber<int32_t>(stream));
      return;
    case kTagInt64:
      value->emplace<int64_t>(ReadNumber<int64_t>(stream));
      return;
    case kTagDouble:
      stream->SkipToAlignment(8);
      value->emplace<double>(ReadNumber<double>(stream));
      return;
    case kTagLargeInt:
    case kTagString:
      decoder->template ReadByteArray<std::string>(value);
      return;
    case kTagUint8List:
      decoder->template ReadByteArray<std::vector<uint8_t>>(value);
      return;
    case kTagInt32List:
      ReadTypedList<int32_t>(stream, value);
      return;
    case kTagInt64List:
      ReadTypedList<int64_t>(stream, value);
      return;
    case kTagDoubleList:
      ReadTypedList<double>(stream, value);
      return;
    case kTagFloatList:
      ReadTypedList<float>(stream, value);
      return;
    case kTagList:
    case kTagMap:
      decoder->ReadNested(type, value);
      return;
    default:
      ReportUnknownType(type);
      return;
  }
}

// ---- writing: the helpers below that take a `Writer` serve both the general
// encoder (any ByteStreamWriter) and the buffer encoder (a
// ByteBufferStreamWriter, whose functions are then inlined): both make the
// very same writer calls ----

template <typename T, typename Writer>
void WriteNumber(T value, Writer* stream) {
  stream->WriteBytes(reinterpret_cast<const uint8_t*>(&value), sizeof(T));
}

// The first bytes of a value (its tag, its size or number, and a short
// payload) gathered so that they reach the writer in one WriteBytes: a list
// of short strings costs one writer call per string instead of three.
class Header {
 public:
  Header() = default;
  explicit Header(uint8_t tag) { AddNumber(tag); }

  // `size` is at most kMaxLength.
  void AddLength(size_t size) {
    if (size < 254) {
      AddNumber(static_cast<uint8_t>(size));
    } else if (size <= 0xFFFF) {
      AddNumber(uint8_t{254});
      AddNumber(static_cast<uint16_t>(size));
    } else {
      AddNumber(uint8_t{255});
      AddNumber(static_cast<uint32_t>(size));
    }
  }
  template <typename T>
  void AddNumber(T value) {
    Add(&value, sizeof(T));
  }
  bool HasRoomFor(size_t length) const {
    return length <= sizeof(bytes_) - size_;
  }
  // Add for a payload that HasRoomFor: copied in words of 8, 4 or 1 bytes,
  // the last overlapping the one before, without the call to memcpy that
  // would cost more than the copy of a short string. That pays for itself in
  // bench/RESULTS.md, "Codec", "Instructions (callgrind)": encoding 10,000
  // strings took 1,270,899 instructions before and 1,186,899 after (about 8
  // a string fewer), encoding "vpnStart" 6,039 before and 5,731 after.
  void AddPayload(const void* bytes, size_t length) {
    uint8_t* out = bytes_ + size_;
    const auto* in = static_cast<const uint8_t*>(bytes);
    // At most 36 bytes follow a tag and a one-byte size: four words and
    // the last.
    static_assert(sizeof(bytes_) - 2 <= 4 * 8 + 8, "more words to copy");
    if (length >= 8) {
      if (length > 8) CopyWord<uint64_t>(out, in);
      if (length > 16) CopyWord<uint64_t>(out + 8, in + 8);
      if (length > 24) CopyWord<uint64_t>(out + 16, in + 16);
      if (length > 32) CopyWord<uint64_t>(out + 24, in + 24);
      CopyWord<uint64_t>(out + length - 8, in + length - 8);
    } else if (length >= 4) {
      CopyWord<uint32_t>(out, in);
      CopyWord<uint32_t>(out + length - 4, in + length - 4);
    } else if (length > 0) {
      out[0] = in[0];
      out[length / 2] = in[length / 2];
      out[length - 1] = in[length - 1];
    }
    size_ += length;
  }
  void Add(const void* bytes, size_t length) {
    if (length == 0) return;
    std::memcpy(bytes_ + size_, bytes, length);
    size_ += length;
  }
  template <typename Writer>
  void WriteTo(Writer* stream) const {
    stream->WriteBytes(bytes_, size_);
  }

 private:
  template <typename Word>
  static void CopyWord(uint8_t* out, const uint8_t* in) {
    Word word;
    std::memcpy(&word, in, sizeof(Word));
    std::memcpy(out, &word, sizeof(Word));
  }

  // A tag, a size of at most five bytes and up to 32 payload bytes.
  uint8_t bytes_[1 + 5 + 32];
  size_t size_ = 0;
};

// Whether a size fits the wire format; if not, writes a null in the value's
// place with its line.
template <typename Writer>
bool CheckLength(size_t size, Writer* stream) {
  if (size <= StandardCodecSerializer::kMaxLength) return true;
  stream->WriteByte(kTagNull);
  ReportTooLarge(size);
  return false;
}

// A string, byte list or typed list: tag, size, and only when there are
// elements, padding to `alignment` (0 for none) and the elements in one copy.
template <typename T, typename Writer>
void WriteArray(uint8_t tag, const T* elements, size_t count, uint8_t alignment,
                Writer* stream) {
  if (!CheckLength(count, stream)) return;
  Header header(tag);
  header.AddLength(count);
  const size_t length = count * sizeof(T);
  if (alignment == 0 && header.HasRoomFor(length)) {
    header.AddPayload(elements, length);
    header.WriteTo(stream);
    return;
  }
  header.WriteTo(stream);
  if (count == 0) return;
  if (alignment != 0) stream->PadToAlignment(alignment);
  stream->WriteBytes(reinterpret_cast<const uint8_t*>(elements), length);
}

template <typename T, typename Writer>
void WriteTypedList(uint8_t tag, const std::vector<T>& list, Writer* stream) {
  WriteArray(tag, list.data(), list.size(), sizeof(T), stream);
}

// The tag and size of a list or map.
template <typename Writer>
void WriteHeader(uint8_t tag, size_t size, Writer* stream) {
  Header header(tag);
  header.AddLength(size);
  header.WriteTo(stream);
}

// A tag and a fixed-width number.
template <typename T, typename Writer>
void WriteTaggedNumber(uint8_t tag, T value, Writer* stream) {
  Header header(tag);
  header.AddNumber(value);
  header.WriteTo(stream);
}

// The type switch of both encoders: writes the tag and payload of `value`,
// and each nested value through `write_nested(element, stream)`.
template <typename Writer, typename WriteNested>
void WriteValueTo(const EncodableValue& value, Writer* stream,
                  const WriteNested& write_nested) {
  switch (value.index()) {
    case kNullIndex:
      stream->WriteByte(kTagNull);
      return;
    case kBoolIndex:
      stream->WriteByte(std::get<bool>(value) ? kTagTrue : kTagFalse);
      return;
    case kInt32Index:
      WriteTaggedNumber(kTagInt32, std::get<int32_t>(value), stream);
      return;
    case kInt64Index:
      WriteTaggedNumber(kTagInt64, std::get<int64_t>(value), stream);
      return;
    case kDoubleIndex:
      stream->WriteByte(kTagDouble);
      stream->PadToAlignment(8);
      WriteNumber(std::get<double>(value), stream);
      return;
    case kStringIndex: {
      const std::string& text = std::get<std::string>(value);
      WriteArray(kTagString, text.data(), text.size(), 0, stream);
      return;
    }
    case kUint8ListIndex: {
      const auto& bytes = std::get<std::vector<uint8_t>>(value);
      WriteArray(kTagUint8List, bytes.data(), bytes.size(), 0, stream);
      return;
    }
    case kInt32ListIndex:
      WriteTypedList(kTagInt32List, std::get<std::vector<int32_t>>(value),
                     stream);
      return;
    case kInt64ListIndex:
      WriteTypedList(kTagInt64List, std::get<std::vector<int64_t>>(value),
                     stream);
      return;
    case kDoubleListIndex:
      WriteTypedList(kTagDoubleList, std::get<std::vector<double>>(value),
                     stream);
      return;
    case kFloatListIndex:
      WriteTypedList(kTagFloatList, std::get<std::vector<float>>(value),
                     stream);
      return;
    case kListIndex: {
      const EncodableList& list = std::get<EncodableList>(value);
      if (!CheckLength(list.size(), stream)) return;
      WriteHeader(kTagList, list.size(), stream);
      for (const EncodableValue& element : list) {
        write_nested(element, stream);
      }
      return;
    }
    case kMapIndex: {
      const EncodableMap& map = std::get<EncodableMap>(value);
      if (!CheckLength(map.size(), stream)) return;
      WriteHeader(kTagMap, map.size(), stream);
      for (const auto& entry : map) {
        write_nested(entry.first, stream);
        write_nested(entry.second, stream);
      }
      return;
    }
    case kCustomIndex:
      stream->WriteByte(kTagNull);
      ReportCustomValue();
      return;
    default:
      // Only a valueless value (left by a throwing assignment) gets here.
      stream->WriteByte(kTagNull);
      return;
  }
}

}  // namespace
}  // namespace internal
}  // namespace ui

#endif  // UI_INTERNAL_STANDARD_CODEC_FORMAT_H_
