// Decodes a method call from arbitrary bytes, as the channel does with every
// message from the UI side. Invariants: a decoded call always carries an
// arguments value, and re-encoding it gives a message that decodes to the
// same name and, unless they hold an empty typed list (see ReadsBack), to
// equivalent arguments that encode the same way.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "ui/standard_method_codec.h"
#include "ui/testing/value_equivalence.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ui::fuzz::SilenceDiagnostics();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using ui::fuzz::Check;
  const ui::StandardMethodCodec& codec = ui::StandardMethodCodec::Shared();
  const auto call = codec.DecodeCall(data, size);
  if (call == nullptr) return 0;
  Check(call->GetArguments() != nullptr, "a decoded call has arguments");
  const auto message = codec.EncodeCall(*call);
  const auto again = codec.DecodeCall(message->data(), message->size());
  Check(again != nullptr, "an encoded call decodes");
  Check(again->GetName() == call->GetName(), "the name survives");
  if (!ui::fuzz::ReadsBack(*call->GetArguments())) return 0;
  Check(again->GetArguments() != nullptr &&
            ui::testing::Equivalent(*again->GetArguments(),
                                    *call->GetArguments()),
        "the arguments survive");
  Check(*codec.EncodeCall(*again) == *message, "re-encoding is stable");
  return 0;
}
