// The standard codec against its baselines, each measured in the same run:
// - bulk payloads (a 1 MiB byte list, a 1 MiB double list, a 256 KiB string)
//   encoded and decoded, against memcpy of the same bytes;
// - a typical "vpnStart" argument map and a list of 10,000 short strings
//   encoded and decoded, against the same structures in MessagePack
//   (msgpack-c, packing from and unpacking to its own dynamic msgpack::object,
//   the counterpart of EncodableValue), and nlohmann-json's to_msgpack and
//   from_msgpack (an owning tree of standard containers, the same model as
//   EncodableValue);
// - decoding those two structures against their allocation floor: operator
//   new and delete of blocks of the sizes the decoder allocates, recorded in
//   one decode and checked to be exactly the blocks the decoded value holds.
// Each encode writes into a fresh vector and each decode builds and destroys a
// whole value, as the method codec does for every message.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <msgpack.hpp>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/allocation_recorder.h"
#include "bench/codec_values.h"
#include "ui/byte_streams.h"
#include "ui/encodable_value.h"
#include "ui/standard_codec.h"

namespace ui {
namespace {

std::vector<uint8_t> Encode(const EncodableValue& value) {
  std::vector<uint8_t> bytes;
  ByteBufferStreamWriter writer(&bytes);
  StandardCodecSerializer::Shared().WriteValue(value, &writer);
  return bytes;
}

EncodableValue Decode(const std::vector<uint8_t>& bytes) {
  ByteBufferStreamReader reader(bytes.data(), bytes.size());
  return StandardCodecSerializer::Shared().ReadTaggedValue(&reader);
}

// ---- bulk payloads against memcpy ----

constexpr size_t kMiB = 1 << 20;

EncodableValue ByteList() {
  std::vector<uint8_t> bytes(kMiB);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  return EncodableValue(std::move(bytes));
}

EncodableValue DoubleList() {
  std::vector<double> numbers(kMiB / sizeof(double));
  for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = i * 0.5;
  return EncodableValue(std::move(numbers));
}

EncodableValue String() {
  std::string text(256 * 1024, ' ');
  for (size_t i = 0; i < text.size(); ++i) text[i] = 'a' + i % 26;
  return EncodableValue(std::move(text));
}

void BM_Memcpy(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> source(size, 1);
  std::vector<uint8_t> destination(size);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), size);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_Memcpy)->Arg(kMiB)->Arg(256 * 1024);

template <EncodableValue (*Make)()>
void BM_Encode(benchmark::State& state) {
  const EncodableValue value = Make();
  size_t size = 0;
  for (auto _ : state) {
    std::vector<uint8_t> bytes = Encode(value);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * size);
}

template <EncodableValue (*Make)()>
void BM_Decode(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Encode(Make());
  for (auto _ : state) {
    EncodableValue value = Decode(bytes);
    benchmark::DoNotOptimize(&value);
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

BENCHMARK_TEMPLATE(BM_Encode, ByteList)->Name("BM_EncodeByteList/1MiB");
BENCHMARK_TEMPLATE(BM_Decode, ByteList)->Name("BM_DecodeByteList/1MiB");
BENCHMARK_TEMPLATE(BM_Encode, DoubleList)->Name("BM_EncodeDoubleList/1MiB");
BENCHMARK_TEMPLATE(BM_Decode, DoubleList)->Name("BM_DecodeDoubleList/1MiB");
BENCHMARK_TEMPLATE(BM_Encode, String)->Name("BM_EncodeString/256KiB");
BENCHMARK_TEMPLATE(BM_Decode, String)->Name("BM_DecodeString/256KiB");

// ---- structures against MessagePack ----

// The same structure in MessagePack, packed from the value.
void PackMsgpack(const EncodableValue& value,
                 msgpack::packer<msgpack::sbuffer>* packer) {
  switch (value.index()) {
    case kBoolIndex:
      std::get<bool>(value) ? packer->pack_true() : packer->pack_false();
      return;
    case kInt32Index:
      packer->pack_int32(std::get<int32_t>(value));
      return;
    case kStringIndex:
      packer->pack(std::get<std::string>(value));
      return;
    case kListIndex:
      packer->pack_array(std::get<EncodableList>(value).size());
      for (const EncodableValue& element : std::get<EncodableList>(value)) {
        PackMsgpack(element, packer);
      }
      return;
    case kMapIndex:
      packer->pack_map(std::get<EncodableMap>(value).size());
      for (const auto& entry : std::get<EncodableMap>(value)) {
        PackMsgpack(entry.first, packer);
        PackMsgpack(entry.second, packer);
      }
      return;
    default:
      throw std::logic_error("no MessagePack form in this benchmark");
  }
}

msgpack::sbuffer ToMsgpack(const EncodableValue& value) {
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> packer(buffer);
  PackMsgpack(value, &packer);
  return buffer;
}

template <EncodableValue (*Make)()>
void BM_MsgpackEncode(benchmark::State& state) {
  const msgpack::sbuffer packed = ToMsgpack(Make());
  const msgpack::object_handle object =
      msgpack::unpack(packed.data(), packed.size());
  for (auto _ : state) {
    msgpack::sbuffer buffer;
    msgpack::pack(buffer, object.get());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * packed.size());
}

template <EncodableValue (*Make)()>
void BM_MsgpackDecode(benchmark::State& state) {
  const msgpack::sbuffer packed = ToMsgpack(Make());
  for (auto _ : state) {
    msgpack::object_handle object =
        msgpack::unpack(packed.data(), packed.size());
    benchmark::DoNotOptimize(&object);
  }
  state.SetBytesProcessed(state.iterations() * packed.size());
}

// The same structure as nlohmann-json's tree, from the value.
nlohmann::json ToJson(const EncodableValue& value) {
  switch (value.index()) {
    case kBoolIndex:
      return std::get<bool>(value);
    case kInt32Index:
      return std::get<int32_t>(value);
    case kStringIndex:
      return std::get<std::string>(value);
    case kListIndex: {
      nlohmann::json array = nlohmann::json::array();
      for (const EncodableValue& element : std::get<EncodableList>(value)) {
        array.push_back(ToJson(element));
      }
      return array;
    }
    case kMapIndex: {
      nlohmann::json object = nlohmann::json::object();
      for (const auto& entry : std::get<EncodableMap>(value)) {
        object[std::get<std::string>(entry.first)] = ToJson(entry.second);
      }
      return object;
    }
    default:
      throw std::logic_error("no JSON form in this benchmark");
  }
}

template <EncodableValue (*Make)()>
void BM_NlohmannEncode(benchmark::State& state) {
  const nlohmann::json tree = ToJson(Make());
  size_t size = 0;
  for (auto _ : state) {
    std::vector<uint8_t> bytes = nlohmann::json::to_msgpack(tree);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * size);
}

template <EncodableValue (*Make)()>
void BM_NlohmannDecode(benchmark::State& state) {
  const std::vector<uint8_t> bytes = nlohmann::json::to_msgpack(ToJson(Make()));
  for (auto _ : state) {
    nlohmann::json tree = nlohmann::json::from_msgpack(bytes);
    benchmark::DoNotOptimize(&tree);
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

// How many heap blocks `value` owns: a map node per entry, a list's element
// array, a string's buffer when it is too long for the string itself.
size_t CountBlocks(const EncodableValue& value) {
  switch (value.index()) {
    case kStringIndex: {
      const std::string& text = std::get<std::string>(value);
      return text.capacity() > std::string().capacity() ? 1 : 0;
    }
    case kListIndex: {
      const EncodableList& list = std::get<EncodableList>(value);
      size_t count = list.capacity() > 0 ? 1 : 0;
      for (const EncodableValue& element : list) count += CountBlocks(element);
      return count;
    }
    case kMapIndex: {
      size_t count = 0;
      for (const auto& entry : std::get<EncodableMap>(value)) {
        count += 1 + CountBlocks(entry.first) + CountBlocks(entry.second);
      }
      return count;
    }
    default:
      return 0;
  }
}

// Allocates and frees blocks of the sizes the decoder allocates (recorded
// in one decode, and checked to be the blocks the value holds), and does
// nothing else: what a decoder building this very value cannot go below.
template <EncodableValue (*Make)()>
void BM_AllocationFloor(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Encode(Make());
  EncodableValue decoded;
  std::vector<size_t> sizes;
  if (!allocation_recorder::Record([&] { decoded = Decode(bytes); }, &sizes) ||
      sizes.size() != CountBlocks(decoded)) {
    state.SkipWithError("the decoder allocates other blocks than the value's");
    return;
  }
  std::vector<void*> blocks(sizes.size());
  for (auto _ : state) {
    for (size_t i = 0; i < sizes.size(); ++i) {
      blocks[i] = ::operator new(sizes[i]);
    }
    benchmark::DoNotOptimize(blocks.data());
    benchmark::ClobberMemory();
    for (size_t i = 0; i < sizes.size(); ++i) {
      ::operator delete(blocks[i], sizes[i]);
    }
  }
  state.counters["blocks"] = static_cast<double>(sizes.size());
}

BENCHMARK_TEMPLATE(BM_Encode, VpnStartArguments)->Name("BM_EncodeVpnStart");
BENCHMARK_TEMPLATE(BM_MsgpackEncode, VpnStartArguments)
    ->Name("BM_MsgpackEncodeVpnStart");
BENCHMARK_TEMPLATE(BM_Decode, VpnStartArguments)->Name("BM_DecodeVpnStart");
BENCHMARK_TEMPLATE(BM_MsgpackDecode, VpnStartArguments)
    ->Name("BM_MsgpackDecodeVpnStart");
BENCHMARK_TEMPLATE(BM_Encode, ShortStrings)->Name("BM_EncodeShortStrings");
BENCHMARK_TEMPLATE(BM_MsgpackEncode, ShortStrings)
    ->Name("BM_MsgpackEncodeShortStrings");
BENCHMARK_TEMPLATE(BM_Decode, ShortStrings)->Name("BM_DecodeShortStrings");
BENCHMARK_TEMPLATE(BM_MsgpackDecode, ShortStrings)
    ->Name("BM_MsgpackDecodeShortStrings");

BENCHMARK_TEMPLATE(BM_NlohmannEncode, VpnStartArguments)
    ->Name("BM_NlohmannEncodeVpnStart");
BENCHMARK_TEMPLATE(BM_NlohmannDecode, VpnStartArguments)
    ->Name("BM_NlohmannDecodeVpnStart");
BENCHMARK_TEMPLATE(BM_NlohmannEncode, ShortStrings)
    ->Name("BM_NlohmannEncodeShortStrings");
BENCHMARK_TEMPLATE(BM_NlohmannDecode, ShortStrings)
    ->Name("BM_NlohmannDecodeShortStrings");

BENCHMARK_TEMPLATE(BM_AllocationFloor, VpnStartArguments)
    ->Name("BM_AllocationFloorVpnStart");
BENCHMARK_TEMPLATE(BM_AllocationFloor, ShortStrings)
    ->Name("BM_AllocationFloorShortStrings");

}  // namespace
}  // namespace ui

BENCHMARK_MAIN();
