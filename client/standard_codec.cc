#include "client/standard_codec.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

namespace ui {
namespace {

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

// The helpers below that take a `Reader` serve both the general decoder
// (any ByteStreamReader, through its virtual functions) and the buffer
// decoder (a ByteBufferStreamReader, whose functions are then inlined).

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

// How many elements a list at `depth` (1 for the outermost) reserves for
// `count` declared ones, which are known to fit in the remaining bytes. The
// outermost list reserves what it declares (at most one element per
// remaining byte); nested ones would each reserve for the same bytes.
size_t ListReserve(int depth, size_t count) {
  return depth == 1 ? count : std::min(count, kMaxReserve);
}

void ReportTooDeep() {
  std::cerr << "Nesting too deep in StandardCodecSerializer::ReadValueOfType:"
               " more than "
            << StandardCodecSerializer::kMaxNestingDepth
            << " nested lists and maps" << std::endl;
}

void ReportUnknownType(uint8_t type) {
  std::cerr << "Unknown type in StandardCodecSerializer::ReadValueOfType: "
            << static_cast<int>(type) << std::endl;
}

// The helpers below that take a `Writer` serve both the general encoder (any
// ByteStreamWriter) and the buffer encoder (a ByteBufferStreamWriter, whose
// functions are then inlined): both make the very same writer calls.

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
  // would cost more than the copy of a short string.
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

// The type switch of both decoders below: reads the payload of a value
// tagged `type` into `value`, which is null. Numbers and typed lists are
// read alike from the decoder's stream(); `decoder` reads strings, byte
// lists and nested lists and maps in its own way (ReadByteArray,
// ReadNested).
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

// The general decoder: any serializer, any reader, every byte through the
// reader's virtual functions and every nested value through the
// serializer's virtual ReadTaggedValue, built apart and moved into its list
// or map.
class GeneralValueReader {
 public:
  GeneralValueReader(const StandardCodecSerializer& serializer,
                     ByteStreamReader* stream)
      : serializer_(serializer), stream_(stream) {}

  ByteStreamReader* stream() const { return stream_; }

  // A string (tag 5 or 7) or a byte list: a size, then the bytes, unaligned,
  // copied by the reader into the value's zero-filled payload.
  template <typename Bytes>
  void ReadByteArray(EncodableValue* value) {
    const size_t length = serializer_.ReadLength(stream_);
    if (!Fits(stream_, length, 1)) {
      ReportInvalidRead();
      value->emplace<Bytes>();
      return;
    }
    Bytes& bytes = value->emplace<Bytes>(length, typename Bytes::value_type{0});
    stream_->ReadBytes(reinterpret_cast<uint8_t*>(bytes.data()), length);
  }

  // A list or map one level further down, or null past the nesting limit.
  void ReadNested(uint8_t type, EncodableValue* value) {
    const NestingLevel level;
    if (!level.entered()) {
      ReportTooDeep();
      return;
    }
    if (type == kTagList) {
      ReadList(&value->emplace<EncodableList>());
    } else {
      ReadMap(&value->emplace<EncodableMap>());
    }
  }

 private:
  void ReadList(EncodableList* list) {
    const size_t count = ReadCount(stream_, 1);
    list->reserve(ListReserve(nesting_depth, count));
    for (size_t i = 0; i < count && ElementFollows(stream_); ++i) {
      list->push_back(serializer_.ReadTaggedValue(stream_));
    }
  }

  void ReadMap(EncodableMap* map) {
    const size_t count = ReadCount(stream_, 2);
    for (size_t i = 0; i < count && ElementFollows(stream_); ++i) {
      EncodableValue key = serializer_.ReadTaggedValue(stream_);
      EncodableValue entry = serializer_.ReadTaggedValue(stream_);
      // The first occurrence of a duplicate key wins. Senders that write
      // keys in order get constant-time insertion at the end.
      map->emplace_hint(map->end(), std::move(key), std::move(entry));
    }
  }

  const StandardCodecSerializer& serializer_;
  ByteStreamReader* const stream_;
};

// Whether a size fits the wire format; if not, writes a null in the value's
// place with its line.
template <typename Writer>
bool CheckLength(size_t size, Writer* stream) {
  if (size <= StandardCodecSerializer::kMaxLength) return true;
  stream->WriteByte(kTagNull);
  std::cerr << "Value too large in StandardCodecSerializer::WriteValue: "
            << size << " elements; written as null" << std::endl;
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

// Writes the tag and payload of `value`, and each nested value through
// `write_nested(element, stream)`.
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

}  // namespace

namespace internal {

// Decodes the standard serializer's own format straight out of a
// ByteBufferStreamReader's memory. It reads exactly the bytes the general
// decoder reads, in the same order, moves the reader's position the same way,
// writes the same lines and yields the same value; what it leaves out is
// what nobody can observe when neither the serializer nor the reader is of
// a derived class: the virtual calls for every byte and every nested value,
// the nested values built apart and moved into their list or map, and the
// zero-filling of payloads before they are copied.
class BufferValueReader {
 public:
  // The value at the position of `stream`, with its tag or of type `type`.
  // (Built where the caller's result lies: returning the local of a
  // function with one return leaves nothing to move.)
  static EncodableValue ReadTagged(ByteBufferStreamReader* stream) {
    EncodableValue value;
    BufferValueReader(stream, nesting_depth).ReadTagged(&value);
    return value;
  }
  static EncodableValue ReadOfType(uint8_t type,
                                   ByteBufferStreamReader* stream) {
    EncodableValue value;
    BufferValueReader(stream, nesting_depth).ReadOfType(type, &value);
    return value;
  }

  // What DecodePayload asks of a decoder: the stream, and strings, byte
  // lists and nested values read the buffer's way.
  ByteBufferStreamReader* stream() const { return stream_; }

  template <typename Bytes>
  void ReadByteArray(EncodableValue* value) {
    // Copied as the element type itself, so that the copy is one memcpy.
    using Element = typename Bytes::value_type;
    const Payload payload = ReadPayload();
    value->emplace<Bytes>(reinterpret_cast<const Element*>(payload.first),
                          reinterpret_cast<const Element*>(payload.last));
  }

  void ReadNested(uint8_t type, EncodableValue* value) {
    if (depth_ >= StandardCodecSerializer::kMaxNestingDepth) {
      ReportTooDeep();
      return;
    }
    ++depth_;
    if (type == kTagList) {
      ReadList(&value->emplace<EncodableList>());
    } else {
      ReadMap(&value->emplace<EncodableMap>());
    }
    --depth_;
  }

 private:
  // Reads a tag and its payload into `value`, which is null.
  void ReadTagged(EncodableValue* value) {
    ReadOfType(stream_->ReadByte(), value);
  }

  // Reads the payload of a value tagged `type` into `value`, which is null.
  void ReadOfType(uint8_t type, EncodableValue* value) {
    DecodePayload(type, this, value);
  }

  // The payload of a string or byte list, where it lies in the buffer. A
  // declared size that the rest cannot hold yields an empty payload after
  // the reader's line, as in the general decoder; so does a read past the
  // end, which the size check lets through only with a size of zero.
  struct Payload {
    const char* first;
    const char* last;
  };
  Payload ReadPayload() {
    const size_t length = ReadLengthFrom(stream_);
    if (!Fits(stream_, length, 1)) {
      ReportInvalidRead();
      return {nullptr, nullptr};
    }
    const auto* bytes = reinterpret_cast<const char*>(stream_->Take(length));
    if (bytes == nullptr) return {nullptr, nullptr};
    return {bytes, bytes + length};
  }

  void ReadList(EncodableList* list) {
    const size_t count = ReadCount(stream_, 1);
    list->reserve(ListReserve(depth_, count));
    for (size_t i = 0; i < count && ElementFollows(stream_); ++i) {
      // A string, the usual element, is built in place in the list.
      const uint8_t type = stream_->ReadByte();
      if (type == kTagString) {
        const Payload payload = ReadPayload();
        list->emplace_back(std::in_place_type<std::string>, payload.first,
                           payload.last);
      } else {
        ReadOfType(type, &list->emplace_back());
      }
    }
  }

  void ReadMap(EncodableMap* map) {
    const size_t count = ReadCount(stream_, 2);
    for (size_t i = 0; i < count && ElementFollows(stream_); ++i) {
      // String keys, the usual kind, are built in place in their entry.
      const uint8_t type = stream_->ReadByte();
      if (type == kTagString) {
        const Payload key = ReadPayload();
        ReadEntry(map, std::forward_as_tuple(std::in_place_type<std::string>,
                                             key.first, key.last));
      } else {
        EncodableValue key;
        ReadOfType(type, &key);
        ReadEntry(map, std::forward_as_tuple(std::move(key)));
      }
    }
  }

  // Reads the value of the entry whose key is built from `key_arguments`
  // and adds the entry to `map`, unless the key is there already: the first
  // occurrence of a duplicate key wins, and later values are read and
  // dropped. A key after the last one goes in at the end after two
  // comparisons, the fewest std::map makes (try_emplace with the same hint
  // makes nearly twice as many). A string value is built in place in the
  // entry too; any other is built in the entry once it is in the map.
  template <typename KeyArguments>
  void ReadEntry(EncodableMap* map, KeyArguments key_arguments) {
    const uint8_t type = stream_->ReadByte();
    if (type == kTagString) {
      const Payload value = ReadPayload();
      map->emplace_hint(map->end(), std::piecewise_construct,
                        std::move(key_arguments),
                        std::forward_as_tuple(std::in_place_type<std::string>,
                                              value.first, value.last));
      return;
    }
    const size_t size = map->size();
    const auto entry =
        map->emplace_hint(map->end(), std::piecewise_construct,
                          std::move(key_arguments), std::tuple<>());
    if (map->size() != size) {
      ReadOfType(type, &entry->second);
    } else {
      EncodableValue dropped;
      ReadOfType(type, &dropped);
    }
  }

  // `depth` is the nesting depth of the lists and maps being decoded around
  // this value on this thread.
  BufferValueReader(ByteBufferStreamReader* stream, int depth)
      : stream_(stream), depth_(depth) {}

  ByteBufferStreamReader* const stream_;
  int depth_;
};

}  // namespace internal

// The buffer reader behind `stream` when the buffer decoder may stand in for
// this serializer's own calls: the serializer is not of a derived class (so
// ReadValueOfType is this one at every level) and the reader is exactly a
// ByteBufferStreamReader. Otherwise nullptr.
ByteBufferStreamReader* StandardCodecSerializer::OwnBufferReader(
    ByteStreamReader* stream) const {
  if (typeid(*this) != typeid(StandardCodecSerializer) ||
      typeid(*stream) != typeid(ByteBufferStreamReader)) {
    return nullptr;
  }
  return static_cast<ByteBufferStreamReader*>(stream);
}

namespace {

// Encodes `value` into a ByteBufferStreamWriter for the standard serializer
// itself: the calls of WriteValue, inlined, with nested values written
// directly instead of through the virtual WriteValue.
void WriteToBuffer(const EncodableValue& value,
                   ByteBufferStreamWriter* stream) {
  WriteValueTo(
      value, stream,
      [](const EncodableValue& element, ByteBufferStreamWriter* writer) {
        WriteToBuffer(element, writer);
      });
}

}  // namespace

ByteBufferStreamWriter* StandardCodecSerializer::OwnBufferWriter(
    ByteStreamWriter* stream) const {
  if (typeid(*this) != typeid(StandardCodecSerializer) ||
      typeid(*stream) != typeid(ByteBufferStreamWriter)) {
    return nullptr;
  }
  return static_cast<ByteBufferStreamWriter*>(stream);
}

void StandardCodecSerializer::WriteValue(const EncodableValue& value,
                                         ByteStreamWriter* stream) const {
  if (ByteBufferStreamWriter* buffer = OwnBufferWriter(stream)) {
    WriteToBuffer(value, buffer);
    return;
  }
  WriteValueTo(value, stream,
               [this](const EncodableValue& element, ByteStreamWriter* writer) {
                 WriteValue(element, writer);
               });
}

const StandardCodecSerializer& StandardCodecSerializer::Shared() {
  static const StandardCodecSerializer serializer;
  return serializer;
}

EncodableValue StandardCodecSerializer::ReadValueOfType(
    uint8_t type, ByteStreamReader* stream) const {
  if (ByteBufferStreamReader* buffer = OwnBufferReader(stream)) {
    return internal::BufferValueReader::ReadOfType(type, buffer);
  }
  EncodableValue value;
  GeneralValueReader decoder(*this, stream);
  DecodePayload(type, &decoder, &value);
  return value;
}

EncodableValue StandardCodecSerializer::ReadTaggedValue(
    ByteStreamReader* stream) const {
  if (ByteBufferStreamReader* buffer = OwnBufferReader(stream)) {
    return internal::BufferValueReader::ReadTagged(buffer);
  }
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
  return ReadLengthFrom(stream);
}

}  // namespace ui
