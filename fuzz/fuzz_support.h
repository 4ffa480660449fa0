// Shared by the codec's fuzz targets: silences the codec's diagnostic lines
// (every malformed input writes some, and the run would spend its time
// writing them) and checks the invariants that must hold whatever the input.
#ifndef FUZZ_FUZZ_SUPPORT_H_
#define FUZZ_FUZZ_SUPPORT_H_

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "ui/byte_streams.h"
#include "ui/encodable_value.h"
#include "ui/standard_codec.h"
#include "ui/testing/forwarding_streams.h"

namespace ui {
namespace fuzz {

// Every target calls this from LLVMFuzzerInitialize. libFuzzer's and the
// sanitizers' own reports do not go through std::cerr.
inline void SilenceDiagnostics() { std::cerr.setstate(std::ios::badbit); }

// Reports a broken invariant as a crash, which libFuzzer records.
inline void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

inline std::vector<uint8_t> Encode(const EncodableValue& value) {
  std::vector<uint8_t> bytes;
  ByteBufferStreamWriter writer(&bytes);
  StandardCodecSerializer::Shared().WriteValue(value, &writer);
  return bytes;
}

// Encodes through a writer of another type forwarding to a buffer writer
// (the serializer's general path).
inline std::vector<uint8_t> EncodeThroughForwarding(
    const EncodableValue& value) {
  std::vector<uint8_t> bytes;
  ByteBufferStreamWriter inner(&bytes);
  testing::ForwardingWriter forwarding(&inner);
  StandardCodecSerializer::Shared().WriteValue(value, &forwarding);
  return bytes;
}

inline EncodableValue Decode(const uint8_t* data, size_t size) {
  ByteBufferStreamReader reader(data, size);
  return StandardCodecSerializer::Shared().ReadTaggedValue(&reader);
}

// Decodes one value from a ByteBufferStreamReader and through a reader of
// another type forwarding to one (the serializer's general path). Returns
// the first; `same` tells whether both read the same value (compared by
// encoding) and stopped at the same byte.
inline EncodableValue DecodeBothWays(const uint8_t* data, size_t size,
                                     bool* same) {
  ByteBufferStreamReader buffer(data, size);
  EncodableValue value =
      StandardCodecSerializer::Shared().ReadTaggedValue(&buffer);
  ByteBufferStreamReader inner(data, size);
  testing::ForwardingReader forwarding(&inner);
  const EncodableValue general =
      StandardCodecSerializer::Shared().ReadTaggedValue(&forwarding);
  *same = value.index() == general.index() &&
          Encode(value) == Encode(general) &&
          buffer.RemainingBytes() == inner.RemainingBytes();
  return value;
}

// Whether the codec reads the encoding of `value` back as the same value.
// It does unless the value holds an empty 32-bit, 64-bit, double or float
// list: the writer pads such a list only when it has elements, while the
// reader aligns before the elements of every such list, so after an empty
// one it can skip the first bytes of whatever follows. That asymmetry is
// part of the wire format, which the UI side shares.
inline bool ReadsBack(const EncodableValue& value) {
  switch (value.index()) {
    case kInt32ListIndex:
      return !std::get<std::vector<int32_t>>(value).empty();
    case kInt64ListIndex:
      return !std::get<std::vector<int64_t>>(value).empty();
    case kDoubleListIndex:
      return !std::get<std::vector<double>>(value).empty();
    case kFloatListIndex:
      return !std::get<std::vector<float>>(value).empty();
    case kListIndex:
      for (const EncodableValue& element : std::get<EncodableList>(value)) {
        if (!ReadsBack(element)) return false;
      }
      return true;
    case kMapIndex:
      for (const auto& entry : std::get<EncodableMap>(value)) {
        if (!ReadsBack(entry.first) || !ReadsBack(entry.second)) return false;
      }
      return true;
    default:
      return true;
  }
}

}  // namespace fuzz
}  // namespace ui

#endif  // FUZZ_FUZZ_SUPPORT_H_
