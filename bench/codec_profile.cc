// Decodes one of the codec benchmark's messages N times, or allocates and
// frees the blocks its decoded value holds N times, for instruction counts
// under callgrind (where the benchmarks' timing loops would distort them).
// The cost of one message is the difference between a run with N and one
// with 0, divided by N:
//
//   valgrind --tool=callgrind build/bench/bench/codec_profile map decode 1000
//   valgrind --tool=callgrind build/bench/bench/codec_profile map decode 0
//
// Modes: decode (decode and destroy), floor (the blocks the value holds,
// recorded from one decode), encode.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bench/allocation_recorder.h"
#include "bench/codec_values.h"
#include "ui/byte_streams.h"
#include "ui/encodable_value.h"
#include "ui/standard_codec.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: codec_profile map|strings decode|floor|encode N\n");
    return 2;
  }
  using ui::EncodableValue;
  const EncodableValue value = std::strcmp(argv[1], "map") == 0
                                   ? ui::VpnStartArguments()
                                   : ui::ShortStrings();
  const ui::StandardCodecSerializer& codec =
      ui::StandardCodecSerializer::Shared();
  std::vector<uint8_t> bytes;
  ui::ByteBufferStreamWriter writer(&bytes);
  codec.WriteValue(value, &writer);
  const long count = std::atol(argv[3]);
  size_t total = 0;
  if (std::strcmp(argv[2], "floor") == 0) {
    std::vector<size_t> sizes;
    const bool recorded = allocation_recorder::Record(
        [&] {
          ui::ByteBufferStreamReader reader(bytes.data(), bytes.size());
          codec.ReadTaggedValue(&reader);
        },
        &sizes);
    if (!recorded) {
      std::fprintf(stderr, "codec_profile: too many blocks to record\n");
      return 1;
    }
    std::vector<void*> blocks(sizes.size());
    for (long i = 0; i < count; ++i) {
      for (size_t j = 0; j < sizes.size(); ++j) {
        blocks[j] = ::operator new(sizes[j]);
      }
      asm volatile("" : : "r"(blocks.data()) : "memory");
      for (size_t j = 0; j < sizes.size(); ++j) {
        ::operator delete(blocks[j], sizes[j]);
      }
    }
    total = sizes.size();
  } else if (std::strcmp(argv[2], "encode") == 0) {
    for (long i = 0; i < count; ++i) {
      std::vector<uint8_t> out;
      ui::ByteBufferStreamWriter out_writer(&out);
      codec.WriteValue(value, &out_writer);
      total += out.size();
    }
  } else {
    for (long i = 0; i < count; ++i) {
      ui::ByteBufferStreamReader reader(bytes.data(), bytes.size());
      const EncodableValue decoded = codec.ReadTaggedValue(&reader);
      total += decoded.index();
    }
  }
  std::printf("%zu\n", total);
  return 0;
}
