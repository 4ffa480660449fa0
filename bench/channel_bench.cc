// The channel layer's own cost: one "getLogFilePath" call in full, bytes in
// through ForwardIncomingMessage (as the engine delivers them), the decoded
// call handed to a handler, the success answer encoded and handed to the
// engine's response function, measured beside the codec work alone (decode
// the call, encode the same answer) in the same run. The engine functions are
// the recording fake's, set to count responses instead of keeping them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/binary_messenger_impl.h"
#include "ui/call_channel.h"
#include "ui/encodable_value.h"
#include "ui/standard_method_codec.h"
#include "ui/testing/fake_engine_api.h"

namespace ui {
namespace {

constexpr char kChannel[] = "der.odurirod.eva";
const char kLogPath[] =
    "C:\\Users\\someone\\AppData\\Local\\Devozore\\log\\app.log";

std::vector<uint8_t> GetLogFilePathCall() {
  const MethodCall<EncodableValue> call("getLogFilePath",
                                        std::make_unique<EncodableValue>());
  return *StandardMethodCodec::Shared().EncodeCall(call);
}

// The handler's part that is not the channel's: answer with the log path.
void AnswerLogPath(const MethodCall<EncodableValue>& call,
                   std::unique_ptr<MethodResult<EncodableValue>> result) {
  benchmark::DoNotOptimize(call.GetName().data());
  result->Success(EncodableValue(std::string(kLogPath)));
}

void BM_CodecOnly(benchmark::State& state) {
  const StandardMethodCodec& codec = StandardMethodCodec::Shared();
  const std::vector<uint8_t> message = GetLogFilePathCall();
  for (auto _ : state) {
    std::unique_ptr<MethodCall<EncodableValue>> call =
        codec.DecodeCall(message.data(), message.size());
    benchmark::DoNotOptimize(call->GetName().data());
    const EncodableValue answer{std::string(kLogPath)};
    std::unique_ptr<std::vector<uint8_t>> bytes =
        codec.EncodeSuccessReply(&answer);
    benchmark::DoNotOptimize(bytes->data());
  }
}
BENCHMARK(BM_CodecOnly);

void BM_ChannelRoundTrip(benchmark::State& state) {
  testing::FakeEngineApi fake;
  BinaryMessengerImpl messenger(fake.messenger());
  CallChannel<EncodableValue> channel(&messenger, kChannel,
                                      &StandardMethodCodec::Shared());
  channel.SetCallHandler(AnswerLogPath);
  const std::vector<uint8_t> bytes = GetLogFilePathCall();

  // Once through the fake's own delivery, to check the answer's bytes.
  const EncodableValue expected_answer{std::string(kLogPath)};
  const int id = fake.Deliver(kChannel, bytes);
  const std::vector<testing::FakeResponse> responses = fake.ResponsesTo(id);
  if (responses.size() != 1 ||
      responses[0].bytes !=
          *StandardMethodCodec::Shared().EncodeSuccessReply(&expected_answer)) {
    state.SkipWithError("the channel did not answer with the log path");
    return;
  }

  fake.set_keep_responses(false);
  void* const handler = fake.CallbackUserData(kChannel);
  UiDesktopMessage message{};
  message.struct_size = sizeof(message);
  message.channel = kChannel;
  message.message = bytes.data();
  message.message_size = bytes.size();
  message.response_handle =
      reinterpret_cast<const UiDesktopMessageResponseHandle*>(uintptr_t{1});
  const long long before = fake.responses_counted();
  for (auto _ : state) {
    ForwardIncomingMessage(fake.messenger(), &message, handler);
  }
  if (fake.responses_counted() - before !=
      static_cast<long long>(state.iterations())) {
    state.SkipWithError("a message went unanswered");
  }
}
BENCHMARK(BM_ChannelRoundTrip);

// The engine's share of the round trip: the fake's functions, called as one
// answer calls them (reference, lock, availability, response, unlock,
// release). The real engine stands here in the product.
void BM_EngineCallsOnly(benchmark::State& state) {
  testing::FakeEngineApi fake;
  fake.set_keep_responses(false);
  const EncodableValue answer{std::string(kLogPath)};
  const std::vector<uint8_t> bytes =
      *StandardMethodCodec::Shared().EncodeSuccessReply(&answer);
  const auto* const handle =
      reinterpret_cast<const UiDesktopMessageResponseHandle*>(uintptr_t{1});
  for (auto _ : state) {
    UiDesktopMessengerRef held = UiDesktopMessengerAddRef(fake.messenger());
    UiDesktopMessengerRef lock = UiDesktopMessengerLock(held);
    if (UiDesktopMessengerIsAvailable(held)) {
      UiDesktopMessengerSendResponse(held, handle, bytes.data(), bytes.size());
    }
    UiDesktopMessengerUnlock(lock);
    UiDesktopMessengerRelease(held);
  }
}
BENCHMARK(BM_EngineCallsOnly);

}  // namespace
}  // namespace ui

BENCHMARK_MAIN();
