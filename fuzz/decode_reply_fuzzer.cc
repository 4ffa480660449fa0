// Decodes an answer envelope from arbitrary bytes into a recording result.
// Invariants: the codec returns false exactly when the first byte is neither
// 0 nor 1, and then leaves the result pending; otherwise it completes the
// result once, or throws std::bad_variant_access (an error envelope whose code
// is not a string or whose message is neither null nor a string) and leaves it
// pending. A completed answer, encoded again, decodes to the same answer
// (unless its payload holds an empty typed list, see ReadsBack).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "ui/standard_method_codec.h"
#include "ui/testing/recording_result.h"
#include "ui/testing/value_equivalence.h"

namespace {

using ui::testing::RecordingResult;
using ui::testing::Reply;

// The answer `reply` recorded, as an envelope.
std::unique_ptr<std::vector<uint8_t>> Encode(
    const Reply& reply, const ui::StandardMethodCodec& codec) {
  const std::optional<ui::EncodableValue> value = reply.value();
  const ui::EncodableValue* payload = value ? &*value : nullptr;
  return reply.kind() == Reply::Kind::kError
             ? codec.EncodeErrorReply(reply.code(), reply.message(), payload)
             : codec.EncodeSuccessReply(payload);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ui::fuzz::SilenceDiagnostics();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using ui::fuzz::Check;
  const ui::StandardMethodCodec& codec = ui::StandardMethodCodec::Shared();
  const bool known_flag = size == 0 || data[0] == 0 || data[0] == 1;
  RecordingResult result;
  bool decoded = false;
  try {
    decoded = codec.DecodeReplyInto(data, size, &result);
  } catch (const std::bad_variant_access&) {
    Check(size > 0 && data[0] == 1, "only an error envelope throws");
    Check(result.reply().completions() == 0,
          "a throw leaves the result pending");
    return 0;
  }
  const Reply& reply = result.reply();
  Check(decoded == known_flag, "false exactly for an unknown flag");
  Check(reply.completions() == (decoded ? 1 : 0), "completed once if decoded");
  if (!decoded) return 0;

  const std::optional<ui::EncodableValue> value = reply.value();
  if (value && !ui::fuzz::ReadsBack(*value)) return 0;
  const auto envelope = Encode(reply, codec);
  RecordingResult again;
  Check(codec.DecodeReplyInto(envelope->data(), envelope->size(), &again),
        "an encoded answer decodes");
  const std::optional<ui::EncodableValue> again_value = again.reply().value();
  Check(again.reply().kind() == reply.kind() &&
            again.reply().code() == reply.code() &&
            again.reply().message() == reply.message() &&
            again_value.has_value() == value.has_value(),
        "the answer survives");
  Check(!value || ui::testing::Equivalent(*again_value, *value),
        "the payload survives");
  Check(*Encode(again.reply(), codec) == *envelope, "re-encoding is stable");
  return 0;
}
