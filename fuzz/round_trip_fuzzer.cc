// Reads one tagged value from arbitrary bytes, encodes it, decodes that and
// encodes again. The first read and the first write are made twice, with
// the buffer reader or writer and through one of another type: both ways must
// read the same value, stop at the same byte and write the same bytes.
// Invariant: the value decoded from arbitrary bytes, v1, is a fixed point of
// the codec: encode(v1) decodes to a value equivalent to v1 (neither orders
// before the other) that encodes to the same bytes. The one exception is part
// of the wire format: a value holding an empty typed list (see ReadsBack) is
// only decoded again, without a check.
//
// The input itself need not come back: tag 5 re-encodes as tag 7, a long
// size form as the shortest, padding as zeros, an unknown tag or an
// over-deep list as null, a refused size as an empty value, and of
// duplicate map keys only the first stays. NaN is no exception: doubles are
// copied bit for bit, and every NaN is the same map key, so a map with two
// NaN keys keeps the first and encodes the same way each time.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "ui/testing/value_equivalence.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ui::fuzz::SilenceDiagnostics();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using ui::fuzz::Check;
  bool same = false;
  const ui::EncodableValue first = ui::fuzz::DecodeBothWays(data, size, &same);
  Check(same, "the buffer decoder reads what the general one reads");
  const std::vector<uint8_t> first_bytes = ui::fuzz::Encode(first);
  Check(ui::fuzz::EncodeThroughForwarding(first) == first_bytes,
        "the buffer encoder writes what the general one writes");
  const ui::EncodableValue second =
      ui::fuzz::Decode(first_bytes.data(), first_bytes.size());
  if (!ui::fuzz::ReadsBack(first)) return 0;
  Check(ui::testing::Equivalent(first, second), "decode(encode(v)) is v");
  Check(ui::fuzz::Encode(second) == first_bytes,
        "encode(decode(encode(v))) is encode(v)");
  return 0;
}
