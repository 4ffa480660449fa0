#include "ui/internal/standard_codec_buffer.h"

#include <string>
#include <tuple>
#include <utility>

#include "ui/internal/standard_codec_format.h"

namespace ui {
namespace internal {
namespace {

// Decodes the standard serializer's own format straight out of a
// ByteBufferStreamReader's memory. It reads exactly the bytes the general
// decoder reads, in the same order, moves the reader's position the same way,
// writes the same lines and yields the same value; what it leaves out is
// what nobody can observe when neither the serializer nor the reader is of
// a derived class (CanUseBufferPath): the virtual calls for every byte and
// every nested value, the nested values built apart and moved into their
// list or map, and the zero-filling of payloads before they are copied. A
// string or byte list is thus one copy out of the message; that pays for
// itself in bench/RESULTS.md, "Codec", "Bulk payloads against memcpy":
// decoding a 1 MiB byte list took 36.7 µs (0.71 of memcpy) before and
// 26.3 µs (0.97) after, a 256 KiB string 9.2 µs (0.77) before and 6.5 µs
// (1.45) after.
class BufferValueReader {
 public:
  // `depth` is the nesting depth of the lists and maps being decoded around
  // this value on this thread.
  BufferValueReader(ByteBufferStreamReader* stream, int depth)
      : stream_(stream), depth_(depth) {}

  // Reads a tag and its payload into `value`, which is null.
  void ReadTagged(EncodableValue* value) {
    ReadOfType(stream_->ReadByte(), value);
  }

  // Reads the payload of a value tagged `type` into `value`, which is null.
  void ReadOfType(uint8_t type, EncodableValue* value) {
    DecodePayload(type, this, value);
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

  ByteBufferStreamReader* const stream_;
  int depth_;
};

}  // namespace

// Each builds the value where the caller's result lies: returning the local
// of a function with one return leaves nothing to move.
EncodableValue ReadTaggedFromBuffer(ByteBufferStreamReader* stream, int depth) {
  EncodableValue value;
  BufferValueReader(stream, depth).ReadTagged(&value);
  return value;
}

EncodableValue ReadOfTypeFromBuffer(uint8_t type,
                                    ByteBufferStreamReader* stream, int depth) {
  EncodableValue value;
  BufferValueReader(stream, depth).ReadOfType(type, &value);
  return value;
}

// The general encoder's calls, inlined into the buffer writer's vector, with
// nested values written directly instead of through the virtual WriteValue.
void WriteToBuffer(const EncodableValue& value,
                   ByteBufferStreamWriter* stream) {
  WriteValueTo(
      value, stream,
      [](const EncodableValue& element, ByteBufferStreamWriter* writer) {
        WriteToBuffer(element, writer);
      });
}

}  // namespace internal
}  // namespace ui
