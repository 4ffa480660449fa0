#include "ui/standard_codec.h"

#include <stdexcept>
#include <utility>

#include "ui/internal/standard_codec_buffer.h"
#include "ui/internal/standard_codec_format.h"

namespace ui {

namespace {

using internal::DecodePayload;
using internal::ElementFollows;
using internal::Fits;
using internal::kTagList;
using internal::ListReserve;
using internal::ReadCount;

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
      internal::ReportTooDeep();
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

}  // namespace

const StandardCodecSerializer& StandardCodecSerializer::Shared() {
  static const StandardCodecSerializer serializer;
  return serializer;
}

// Each entry below first asks CanUseBufferPath whether the buffer path may
// stand in for the general one (internal/standard_codec_buffer.h).

void StandardCodecSerializer::WriteValue(const EncodableValue& value,
                                         ByteStreamWriter* stream) const {
  if (internal::CanUseBufferPath<ByteBufferStreamWriter>(*this, *stream)) {
    internal::WriteToBuffer(value,
                            static_cast<ByteBufferStreamWriter*>(stream));
    return;
  }
  internal::WriteValueTo(
      value, stream,
      [this](const EncodableValue& element, ByteStreamWriter* writer) {
        WriteValue(element, writer);
      });
}

EncodableValue StandardCodecSerializer::ReadValueOfType(
    uint8_t type, ByteStreamReader* stream) const {
  if (internal::CanUseBufferPath<ByteBufferStreamReader>(*this, *stream)) {
    return internal::ReadOfTypeFromBuffer(
        type, static_cast<ByteBufferStreamReader*>(stream), nesting_depth);
  }
  EncodableValue value;
  GeneralValueReader decoder(*this, stream);
  DecodePayload(type, &decoder, &value);
  return value;
}

EncodableValue StandardCodecSerializer::ReadTaggedValue(
    ByteStreamReader* stream) const {
  if (internal::CanUseBufferPath<ByteBufferStreamReader>(*this, *stream)) {
    return internal::ReadTaggedFromBuffer(
        static_cast<ByteBufferStreamReader*>(stream), nesting_depth);
  }
  return ReadValueOfType(stream->ReadByte(), stream);
}

void StandardCodecSerializer::WriteLength(size_t size,
                                          ByteStreamWriter* stream) const {
  if (size > kMaxLength) {
    throw std::length_error(
        "StandardCodecSerializer::WriteLength: size above 4294967295");
  }
  internal::Header header;
  header.AddLength(size);
  header.WriteTo(stream);
}

size_t StandardCodecSerializer::ReadLength(ByteStreamReader* stream) const {
  return internal::ReadLengthFrom(stream);
}

}  // namespace ui
