// The standard codec's buffer path: decoding straight out of a
// ByteBufferStreamReader's memory and encoding straight into a
// ByteBufferStreamWriter's vector, for StandardCodecSerializer's own entry
// points when CanUseBufferPath says it may stand in for the general path.
// Not for callers: they use ui/standard_codec.h, and get the same bytes,
// value, position and lines either way.
#ifndef UI_INTERNAL_STANDARD_CODEC_BUFFER_H_
#define UI_INTERNAL_STANDARD_CODEC_BUFFER_H_

#include <cstdint>
#include <type_traits>
#include <typeinfo>

#include "ui/byte_streams.h"
#include "ui/encodable_value.h"
#include "ui/standard_codec.h"

namespace ui {
namespace internal {

// Whether the buffer path may stand in for `serializer`'s own calls on
// `stream` (a ByteStreamReader or ByteStreamWriter): when the serializer is
// exactly StandardCodecSerializer and the stream exactly `Buffer`, the
// buffer-backed kind of it. Then no override is there to observe the calls
// that the buffer path leaves out; a derived serializer, or a stream of any
// other type, takes the general path with every byte and nested value
// through a virtual call.
template <typename Buffer, typename Stream>
bool CanUseBufferPath(const StandardCodecSerializer& serializer,
                      const Stream& stream) {
  static_assert(std::is_base_of_v<Stream, Buffer>,
                "Buffer is the buffer-backed kind of Stream");
  return typeid(serializer) == typeid(StandardCodecSerializer) &&
         typeid(stream) == typeid(Buffer);
}

// StandardCodecSerializer::ReadTaggedValue and ReadValueOfType on the buffer
// path. `depth` is the nesting depth of the lists and maps already being
// decoded around this value on this thread.
EncodableValue ReadTaggedFromBuffer(ByteBufferStreamReader* stream, int depth);
EncodableValue ReadOfTypeFromBuffer(uint8_t type,
                                    ByteBufferStreamReader* stream, int depth);

// StandardCodecSerializer::WriteValue on the buffer path.
void WriteToBuffer(const EncodableValue& value, ByteBufferStreamWriter* stream);

}  // namespace internal
}  // namespace ui

#endif  // UI_INTERNAL_STANDARD_CODEC_BUFFER_H_
