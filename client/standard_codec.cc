#include "client/standard_codec.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ui {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "numbers are copied as they lie in memory: little-endian only");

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

// A nested list never reserves more elements than this up front, however
// many it declares: together with the nesting limit this bounds what a
// message can make the reader set aside before the elements are actually
// there. Longer nested lists grow as their elements arrive.
constexpr size_t kMaxReserve = 64;

// Nesting depth of the lists and maps being decoded on this thread. Nested
// values pass through the virtual ReadValueOfType, whose signature has no
// room for a depth, so the count lives beside the call stack it measures.
thread_local int nesting_depth = 0;

// Enters one list or map level for as long as it lives, if the limit allows.
class NestingLevel {
 public:
  NestingLevel()
      : entered_(nesting_depth < StandardCodecSerializer::kMaxNestingDepth) {
    if (entered_) ++nesting_depth;
  }
  ~NestingLevel() {
    if (entered_) --nesting_depth;
  }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

  bool entered() const { return entered_; }

 private:
  const bool entered_;
};

// Whether `count` elements of `element_size` bytes fit in what `stream` has
// left; always true when the stream cannot tell.
bool Fits(const ByteStreamReader* stream, size_t count, size_t element_size) {
  return count <= stream->RemainingBytes() / element_size;
}

template <typename T>
T ReadNumber(ByteStreamReader* stream) {
  T value{};
  stream->ReadBytes(reinterpret_cast<uint8_t*>(&value), sizeof(T));
  return value;
}

template <typename T>
void WriteNumber(T value, ByteStreamWriter* stream) {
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
  void Add(const void* bytes, size_t length) {
    if (length == 0) return;
    std::memcpy(bytes_ + size_, bytes, length);
    size_ += length;
  }
  void WriteTo(ByteStreamWriter* stream) const {
    stream->WriteBytes(bytes_, size_);
  }

 private:
  // A tag, a size of at most five bytes and up to 32 payload bytes.
  uint8_t bytes_[1 + 5 + 32];
  size_t size_ = 0;
};

// A string (tag 5 or 7) or a byte list: a size, then the bytes, unaligned.
// The payload is built in place inside the value and filled with one copy.
template <typename Bytes>
EncodableValue ReadByteArray(const StandardCodecSerializer& serializer,
                             ByteStreamReader* stream) {
  const size_t length = serializer.ReadLength(stream);
  if (!Fits(stream, length, 1)) {
    ReportInvalidRead();
    return EncodableValue(Bytes());
  }
  EncodableValue value(std::in_place_type<Bytes>, length,
                       typename Bytes::value_type{0});
  stream->ReadBytes(reinterpret_cast<uint8_t*>(std::get<Bytes>(value).data()),
                    length);
  return value;
}

// A typed list: a size, alignment to the element width (also for an empty
// list), then the elements in one copy.
template <typename T>
EncodableValue ReadTypedList(const StandardCodecSerializer& serializer,
                             ByteStreamReader* stream) {
  const size_t count = serializer.ReadLength(stream);
  stream->SkipToAlignment(sizeof(T));
  if (!Fits(stream, count, sizeof(T))) {
    ReportInvalidRead();
    return EncodableValue(std::vector<T>());
  }
  EncodableValue value(std::in_place_type<std::vector<T>>, count);
  stream->ReadBytes(
      reinterpret_cast<uint8_t*>(std::get<std::vector<T>>(value).data()),
      count * sizeof(T));
  return value;
}

EncodableValue ReadList(const StandardCodecSerializer& serializer,
                        ByteStreamReader* stream) {
  const size_t count = serializer.ReadLength(stream);
  if (!Fits(stream, count, 1)) {
    ReportInvalidRead();
    return EncodableList();
  }
  EncodableValue value(std::in_place_type<EncodableList>);
  EncodableList& list = std::get<EncodableList>(value);
  // The outermost list reserves what it declares (at most one element per
  // remaining byte); nested ones would each reserve for the same bytes.
  list.reserve(nesting_depth == 1 ? count : std::min(count, kMaxReserve));
  for (size_t i = 0; i < count; ++i) {
    if (stream->RemainingBytes() == 0) {
      ReportInvalidRead();
      break;
    }
    list.push_back(serializer.ReadTaggedValue(stream));
  }
  return value;
}

EncodableValue ReadMap(const StandardCodecSerializer& serializer,
                       ByteStreamReader* stream) {
  const size_t count = serializer.ReadLength(stream);
  if (!Fits(stream, count, 2)) {
    ReportInvalidRead();
    return EncodableMap();
  }
  EncodableValue value(std::in_place_type<EncodableMap>);
  EncodableMap& map = std::get<EncodableMap>(value);
  for (size_t i = 0; i < count; ++i) {
    if (stream->RemainingBytes() == 0) {
      ReportInvalidRead();
      break;
    }
    EncodableValue key = serializer.ReadTaggedValue(stream);
    EncodableValue entry = serializer.ReadTaggedValue(stream);
    // The first occurrence of a duplicate key wins. Senders that write keys
    // in order get constant-time insertion at the end.
    map.emplace_hint(map.end(), std::move(key), std::move(entry));
  }
  return value;
}

// A list or map one level further down, or null past the nesting limit.
EncodableValue ReadNested(const StandardCodecSerializer& serializer,
                          uint8_t type, ByteStreamReader* stream) {
  const NestingLevel level;
  if (!level.entered()) {
    std::cerr << "Nesting too deep in StandardCodecSerializer::ReadValueOfType:"
                 " more than "
              << StandardCodecSerializer::kMaxNestingDepth
              << " nested lists and maps" << std::endl;
    return EncodableValue();
  }
  return type == kTagList ? ReadList(serializer, stream)
                          : ReadMap(serializer, stream);
}

// Whether a size fits the wire format; if not, writes a null in the value's
// place with its line.
bool CheckLength(size_t size, ByteStreamWriter* stream) {
  if (size <= StandardCodecSerializer::kMaxLength) return true;
  stream->WriteByte(kTagNull);
  std::cerr << "Value too large in StandardCodecSerializer::WriteValue: "
            << size << " elements; written as null" << std::endl;
  return false;
}

// A string, byte list or typed list: tag, size, and only when there are
// elements, padding to `alignment` (0 for none) and the elements in one copy.
template <typename T>
void WriteArray(uint8_t tag, const T* elements, size_t count, uint8_t alignment,
                ByteStreamWriter* stream) {
  if (!CheckLength(count, stream)) return;
  Header header(tag);
  header.AddLength(count);
  const size_t length = count * sizeof(T);
  if (alignment == 0 && header.HasRoomFor(length)) {
    header.Add(elements, length);
    header.WriteTo(stream);
    return;
  }
  header.WriteTo(stream);
  if (count == 0) return;
  if (alignment != 0) stream->PadToAlignment(alignment);
  stream->WriteBytes(reinterpret_cast<const uint8_t*>(elements), length);
}

template <typename T>
void WriteTypedList(uint8_t tag, const std::vector<T>& list,
                    ByteStreamWriter* stream) {
  WriteArray(tag, list.data(), list.size(), sizeof(T), stream);
}

// The tag and size of a list or map.
void WriteHeader(uint8_t tag, size_t size, ByteStreamWriter* stream) {
  Header header(tag);
  header.AddLength(size);
  header.WriteTo(stream);
}

// A tag and a fixed-width number.
template <typename T>
void WriteTaggedNumber(uint8_t tag, T value, ByteStreamWriter* stream) {
  Header header(tag);
  header.AddNumber(value);
  header.WriteTo(stream);
}

}  // namespace

const StandardCodecSerializer& StandardCodecSerializer::Shared() {
  static const StandardCodecSerializer serializer;
  return serializer;
}

void StandardCodecSerializer::WriteValue(const EncodableValue& value,
                                         ByteStreamWriter* stream) const {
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
        WriteValue(element, stream);
      }
      return;
    }
    case kMapIndex: {
      const EncodableMap& map = std::get<EncodableMap>(value);
      if (!CheckLength(map.size(), stream)) return;
      WriteHeader(kTagMap, map.size(), stream);
      for (const auto& entry : map) {
        WriteValue(entry.first, stream);
        WriteValue(entry.second, stream);
      }
      return;
    }
    case kCustomIndex:
      stream->WriteByte(kTagNull);
      std::cerr << "Unhandled custom type in StandardCodecSerializer::"
                   "WriteValue. Custom types require codec extensions."
                << std::endl;
      return;
    default:
      // Only a valueless value (left by a throwing assignment) gets here.
      stream->WriteByte(kTagNull);
      return;
  }
}

EncodableValue StandardCodecSerializer::ReadValueOfType(
    uint8_t type, ByteStreamReader* stream) const {
  switch (type) {
    case kTagNull:
      return EncodableValue();
    case kTagTrue:
      return EncodableValue(true);
    case kTagFalse:
      return EncodableValue(false);
    case kTagInt32:
      return EncodableValue(ReadNumber<int32_t>(stream));
    case kTagInt64:
      return EncodableValue(ReadNumber<int64_t>(stream));
    case kTagDouble:
      stream->SkipToAlignment(8);
      return EncodableValue(ReadNumber<double>(stream));
    case kTagLargeInt:
    case kTagString:
      return ReadByteArray<std::string>(*this, stream);
    case kTagUint8List:
      return ReadByteArray<std::vector<uint8_t>>(*this, stream);
    case kTagInt32List:
      return ReadTypedList<int32_t>(*this, stream);
    case kTagInt64List:
      return ReadTypedList<int64_t>(*this, stream);
    case kTagDoubleList:
      return ReadTypedList<double>(*this, stream);
    case kTagFloatList:
      return ReadTypedList<float>(*this, stream);
    case kTagList:
    case kTagMap:
      return ReadNested(*this, type, stream);
    default:
      std::cerr << "Unknown type in StandardCodecSerializer::ReadValueOfType: "
                << static_cast<int>(type) << std::endl;
      return EncodableValue();
  }
}

EncodableValue StandardCodecSerializer::ReadTaggedValue(
    ByteStreamReader* stream) const {
  return ReadValueOfType(stream->ReadByte(), stream);
}

void StandardCodecSerializer::WriteLength(size_t size,
                                          ByteStreamWriter* stream) const {
  if (size > kMaxLength) {
    throw std::length_error(
        "StandardCodecSerializer::WriteLength: size above 4294967295");
  }
  Header header;
  header.AddLength(size);
  header.WriteTo(stream);
}

size_t StandardCodecSerializer::ReadLength(ByteStreamReader* stream) const {
  const uint8_t first = stream->ReadByte();
  if (first < 254) return first;
  if (first == 254) return ReadNumber<uint16_t>(stream);
  return ReadNumber<uint32_t>(stream);
}

}  // namespace ui
