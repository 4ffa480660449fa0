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

#include "client/standard_method_codec.h"
#include "client/testing/value_equivalence.h"
#include "fuzz/fuzz_support.h"

namespace {

class RecordingResult : public ui::MethodResult<ui::EncodableValue> {
 public:
  void Success(const ui::EncodableValue* result) override {
    ++completions;
    is_error = false;
    if (result != nullptr) value = *result;
  }
  void Error(const std::string& error_code, const std::string& error_message,
             const ui::EncodableValue* error_details) override {
    ++completions;
    is_error = true;
    code = error_code;
    message = error_message;
    if (error_details != nullptr) value = *error_details;
  }
  void NotImplemented() override { ++completions; }

  // The same answer as an envelope.
  std::unique_ptr<std::vector<uint8_t>> Encode(
      const ui::StandardMethodCodec& codec) const {
    const ui::EncodableValue* payload = value ? &*value : nullptr;
    return is_error ? codec.EncodeErrorReply(code, message, payload)
                    : codec.EncodeSuccessReply(payload);
  }

  int completions = 0;
  bool is_error = false;
  std::string code;
  std::string message;
  std::optional<ui::EncodableValue> value;
};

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
    Check(result.completions == 0, "a throw leaves the result pending");
    return 0;
  }
  Check(decoded == known_flag, "false exactly for an unknown flag");
  Check(result.completions == (decoded ? 1 : 0), "completed once if decoded");
  if (!decoded) return 0;

  if (result.value && !ui::fuzz::ReadsBack(*result.value)) return 0;
  const auto envelope = result.Encode(codec);
  RecordingResult again;
  Check(codec.DecodeReplyInto(envelope->data(), envelope->size(), &again),
        "an encoded answer decodes");
  Check(again.is_error == result.is_error && again.code == result.code &&
            again.message == result.message &&
            again.value.has_value() == result.value.has_value(),
        "the answer survives");
  Check(!result.value || ui::testing::Equivalent(*again.value, *result.value),
        "the payload survives");
  Check(*again.Encode(codec) == *envelope, "re-encoding is stable");
  return 0;
}
