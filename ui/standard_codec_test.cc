/*
 * Tests StandardCodecSerializer byte for byte: exact encodings of well-formed values, short and
 * long size forms, and the best-effort values and exact standard-error lines that malformed,
 * truncated or oversized input produces. Every encode and decode goes through Encode and Decode.
 * These run each case twice, once on the ByteBuffer stream classes and once through forwarding
 * streams of another type, and fail unless bytes, values, lines and final positions all agree.
 * Further tests cover the nesting limit, a derived serializer with its own tag, NaN keys and the
 * shared instance.
 */
#include "ui/standard_codec.h"

#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/byte_streams.h"
#include "ui/encodable_value.h"
#include "ui/testing/cerr_capture.h"
#include "ui/testing/forwarding_streams.h"
#include "ui/testing/hex.h"
#include "ui/testing/run_with_stack.h"
#include "ui/testing/value_equivalence.h"

namespace ui {
namespace {

using testing::Bytes;
using testing::CerrCapture;
using testing::Equivalent;
using testing::Hex;
using testing::kInvalidRead;

// Printed once for each decode that passes the limit. The over-deep list or map reads as null, and
// since every enclosing level here holds one element, decoding ends without reaching another one.
const char kTooDeep[] =
    "Nesting too deep in StandardCodecSerializer::ReadValueOfType: more than "
    "128 nested lists and maps\n";

struct Encoded {
  std::vector<uint8_t> bytes;
  std::string errors;  // what was written to standard error
};

// `bytes` is the vector that `writer` appends to. It is copied into the result only after
// WriteValue returns, so the caller gets everything written. The lines are taken while the capture
// is still live.
Encoded EncodeTo(const EncodableValue& value, ByteStreamWriter* writer,
                 const std::vector<uint8_t>& bytes,
                 const StandardCodecSerializer& serializer) {
  CerrCapture capture;
  serializer.WriteValue(value, writer);
  return {bytes, capture.text()};
}

// Encodes `value` twice: into a ByteBufferStreamWriter, and through a writer
// of another type that forwards to one. Both must write the same bytes and
// the same lines; returns the bytes.
std::vector<uint8_t> Encode(const EncodableValue& value,
                            const StandardCodecSerializer& serializer =
                                StandardCodecSerializer::Shared()) {
  std::vector<uint8_t> bytes;
  ByteBufferStreamWriter writer(&bytes);
  const Encoded encoded = EncodeTo(value, &writer, bytes, serializer);
  std::vector<uint8_t> general_bytes;
  ByteBufferStreamWriter inner(&general_bytes);
  testing::ForwardingWriter forwarding(&inner);
  const Encoded general =
      EncodeTo(value, &forwarding, general_bytes, serializer);
  EXPECT_EQ(Hex(encoded.bytes), Hex(general.bytes));
  // Both passes print the same lines, each into its own capture. Only the first pass's lines are
  // printed again below, so a capture around Encode, as in CustomValueIsWrittenAsNull, sees each
  // line once.
  EXPECT_EQ(encoded.errors, general.errors);
  // The lines are checked by the tests that expect them.
  std::cerr << encoded.errors;
  return encoded.bytes;
}

// `rest` lets tests check where a refused size or an early stop leaves the position, not just
// which value comes out.
struct Decoded {
  EncodableValue value;
  std::string errors;  // what was written to standard error
  size_t rest = 0;     // bytes left unread
};

// `buffer` is the ByteBufferStreamReader at the bottom. On the buffer pass it is the same object
// as `reader`. It is the one whose RemainingBytes is read after the decode.
Decoded DecodeFrom(ByteBufferStreamReader* buffer, ByteStreamReader* reader,
                   const StandardCodecSerializer& serializer) {
  CerrCapture capture;
  EncodableValue value = serializer.ReadTaggedValue(reader);
  return {std::move(value), capture.text(), buffer->RemainingBytes()};
}

// Decodes `bytes` twice: from a ByteBufferStreamReader, and through a reader
// of another type that forwards to one. Both must yield the same value, the
// same lines and the same position; returns the first.
Decoded Decode(const std::vector<uint8_t>& bytes,
               const StandardCodecSerializer& serializer =
                   StandardCodecSerializer::Shared()) {
  ByteBufferStreamReader buffer(bytes.data(), bytes.size());
  Decoded decoded = DecodeFrom(&buffer, &buffer, serializer);
  ByteBufferStreamReader inner(bytes.data(), bytes.size());
  testing::ForwardingReader forwarding(&inner);
  // The second pass reads the same bytes through a reader of another type that forwards to
  // `inner`, so its remaining count is taken from `inner`.
  const Decoded general = DecodeFrom(&inner, &forwarding, serializer);
  EXPECT_EQ(decoded.value.index(), general.value.index()) << Hex(bytes);
  // Compared by their encoding: custom values are never equivalent.
  EXPECT_EQ(Hex(Encode(decoded.value, serializer)),
            Hex(Encode(general.value, serializer)))
      << Hex(bytes);
  EXPECT_EQ(decoded.errors, general.errors) << Hex(bytes);
  EXPECT_EQ(decoded.rest, general.rest) << Hex(bytes);
  return decoded;
}

// Builds hex without spaces; for example, Repeat("0C01", 2) is "0C010C01". Bytes also takes this
// form, as the nesting tests show.
std::string Repeat(const std::string& hex, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += hex;
  return text;
}

// Well-formed values: each encodes to exactly these bytes, and the bytes
// decode back to an equivalent value without a diagnostic.
TEST(StandardCodecTest, EncodesAndDecodesEveryKind) {
  // Keys of two kinds, for the row showing that the map writes keys in its own order: the int64
  // key 1 comes before the string "a".
  EncodableMap mixed_keys;
  mixed_keys[EncodableValue("a")] = EncodableValue();
  mixed_keys[EncodableValue(int64_t{1})] = EncodableValue();
  // Rows also show size forms inside values. 254 bytes no longer fit the one-byte size, so the
  // string's size is FE followed by 254 as two little-endian bytes.
  struct Case {
    const char* name;
    EncodableValue value;
    std::string hex;
    // Only an empty typed list at the very end of the input, whose reader
    // aligns past the end, reads with an invalid-read line.
    std::string errors = "";
  };
  // Offsets count from the message's first byte. A double at the start needs seven padding bytes
  // to reach offset 8. An int32 list has tag and count at 0 and 1, then two padding bytes up to 4.
  // In the list of true and 1.0, the double's tag lands at 3, so four padding bytes reach 8. After
  // the three-byte string, the tag lands at 7 and the double already starts at 8.
  const Case cases[] = {
      {"null", EncodableValue(), "00"},
      {"true", EncodableValue(true), "01"},
      {"false", EncodableValue(false), "02"},
      {"int32", EncodableValue(int32_t{5}), "03 05000000"},
      {"negative int32", EncodableValue(int32_t{-2}), "03 FEFFFFFF"},
      {"int64", EncodableValue(int64_t{5}), "04 0500000000000000"},
      {"double at the start", EncodableValue(1.0),
       "06 00000000000000 000000000000F03F"},
      {"string", EncodableValue("abc"), "07 03 616263"},
      {"empty string", EncodableValue(""), "07 00"},
      {"string with 254 bytes", EncodableValue(std::string(254, 'x')),
       "07 FE FE00" + Repeat("78", 254)},
      {"byte list", EncodableValue(std::vector<uint8_t>{1, 0xFF}),
       "08 02 01FF"},
      {"empty byte list", EncodableValue(std::vector<uint8_t>{}), "08 00"},
      {"int32 list", EncodableValue(std::vector<int32_t>{1, -1}),
       "09 02 0000 01000000 FFFFFFFF"},
      {"empty int32 list", EncodableValue(std::vector<int32_t>{}), "09 00",
       kInvalidRead},
      {"int64 list", EncodableValue(std::vector<int64_t>{-1}),
       "0A 01 000000000000 FFFFFFFFFFFFFFFF"},
      {"double list", EncodableValue(std::vector<double>{1.0}),
       "0B 01 000000000000 000000000000F03F"},
      {"empty double list", EncodableValue(std::vector<double>{}), "0B 00",
       kInvalidRead},
      {"float list", EncodableValue(std::vector<float>{1.0f}),
       "0E 01 0000 0000803F"},
      {"empty list", EncodableValue(EncodableList{}), "0C 00"},
      {"list aligns relative to the message",
       EncodableValue(EncodableList{EncodableValue(true), EncodableValue(1.0)}),
       "0C 02 01 06 00000000 000000000000F03F"},
      {"list whose double lands on an aligned offset: no padding",
       EncodableValue(
           EncodableList{EncodableValue("abc"), EncodableValue(1.0)}),
       "0C 02 07 03 616263 06 000000000000F03F"},
      {"map",
       EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue()}}),
       "0D 01 07 01 61 00"},
      {"map keys in value order", EncodableValue(mixed_keys),
       "0D 02 04 0100000000000000 00 07 01 61 00"},
      {"nested",
       EncodableValue(EncodableList{
           EncodableValue(EncodableList{EncodableValue(EncodableMap{})})}),
       "0C 01 0C 01 0D 00"},
  };
  // Each row must encode to exactly its bytes, decode to an equivalent value of the same
  // alternative, and print exactly its expected lines.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> expected = Bytes(c.hex);
    EXPECT_EQ(Hex(Encode(c.value)), Hex(expected));
    const Decoded decoded = Decode(expected);
    EXPECT_TRUE(Equivalent(decoded.value, c.value));
    // Pins the alternative, so an int32 row cannot pass by decoding as another integer kind.
    EXPECT_EQ(decoded.value.index(), c.value.index());
    EXPECT_EQ(decoded.errors, c.errors);
  }
}

// Short payloads are gathered with their tag and size, in pieces of 8, 4
// and 1 bytes; every length up to past the gathered ones keeps every byte.
TEST(StandardCodecTest, EncodesStringsOfEveryShortLength) {
  // Lengths 0 to 40 all use the one-byte size, so each message is 07, the length and the letters.
  // Successive letters are distinct bytes, so a dropped, repeated or shifted byte changes the hex.
  for (size_t length = 0; length <= 40; ++length) {
    std::string text;
    std::vector<uint8_t> expected = {0x07, static_cast<uint8_t>(length)};
    for (size_t i = 0; i < length; ++i) {
      text += static_cast<char>('A' + i);
      expected.push_back(static_cast<uint8_t>('A' + i));
    }
    EXPECT_EQ(Hex(Encode(EncodableValue(text))), Hex(expected)) << length;
  }
}

TEST(StandardCodecTest, SizesUseTheShortestForm) {
  struct Case {
    size_t size;
    std::string hex;
  };
  // 253 is the largest one-byte size. FE marks a two-byte little-endian size up to 65535, and FF
  // marks a four-byte one; for example, 65536 is FF 00 00 01 00.
  const Case cases[] = {
      {0, "00"},
      {253, "FD"},
      {254, "FE FE00"},
      {65535, "FE FFFF"},
      {65536, "FF 00000100"},
      {4294967295u, "FF FFFFFFFF"},
  };
  const StandardCodecSerializer& serializer = StandardCodecSerializer::Shared();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<uint8_t> bytes;
    ByteBufferStreamWriter writer(&bytes);
    serializer.WriteLength(c.size, &writer);
    EXPECT_EQ(Hex(bytes), Hex(Bytes(c.hex)));
    ByteBufferStreamReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(serializer.ReadLength(&reader), c.size);
  }
}

TEST(StandardCodecTest, ReadsLongFormsOfSmallSizes) {
  // Five written in the two-byte and four-byte forms still reads as 5; WriteLength itself would
  // have used the single byte 05.
  for (const char* hex : {"FE 0500", "FF 05000000"}) {
    const std::vector<uint8_t> bytes = Bytes(hex);
    ByteBufferStreamReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(StandardCodecSerializer::Shared().ReadLength(&reader), 5u) << hex;
  }
}

TEST(StandardCodecTest, RefusesToWriteASizeTheFormatCannotHold) {
  std::vector<uint8_t> bytes;
  ByteBufferStreamWriter writer(&bytes);
  EXPECT_THROW(StandardCodecSerializer::Shared().WriteLength(
                   size_t{4294967296u}, &writer),
               std::length_error);
  // Nothing reached the stream, because the size is checked before any header byte is written.
  EXPECT_TRUE(bytes.empty());
}

// Input from outside: malformed, truncated or hostile. Each row gives the
// value read and exactly what is written to standard error.
TEST(StandardCodecTest, DecodesBadInputToBestEffortValues) {
  struct Case {
    const char* name;
    // In "0D 02 01 00 07 01 61" the count passes the size check and the first entry maps true to
    // null. The value of "a" then meets the end, so it reads as null with one line, and both
    // entries are kept.
    std::string hex;
    // Duplicate-key rows read the later entry in full, even a nested list, before dropping it.
    // That way the next entry, "b" in the three-entry row, still starts at the right byte.
    EncodableValue expected;
    // Unknown tags are printed in decimal: 0F gives 15 and 20 gives 32.
    std::string errors;
  };
  // In "0C 02 07 05 61" the string claims five bytes but only one remains, so it reads as empty
  // and the position stays after its size. The list's second element then takes 61, which is 97,
  // as its tag; that tag is unknown and reads as null, so two lines are printed. In "0C 03 07 01
  // 61 00" three elements fit the remaining four bytes by count, but only "a" and a null are
  // there, and both are kept.
  const Case cases[] = {
      {"empty buffer", "", EncodableValue(), kInvalidRead},
      {"tag 5 reads as a string", "05 02 6869", EncodableValue("hi"), ""},
      {"duplicate key: first wins",
       "0D 02 07 01 61 03 01000000 07 01 61 03 02000000",
       EncodableValue(
           EncodableMap{{EncodableValue("a"), EncodableValue(int32_t{1})}}),
       ""},
      {"unknown tag 15", "0F", EncodableValue(),
       "Unknown type in StandardCodecSerializer::ReadValueOfType: 15\n"},
      {"unknown tag 255", "FF 01", EncodableValue(),
       "Unknown type in StandardCodecSerializer::ReadValueOfType: 255\n"},
      {"unknown tag in a list: its payload is not skipped", "0C 02 20 01",
       EncodableValue(EncodableList{EncodableValue(), EncodableValue(true)}),
       "Unknown type in StandardCodecSerializer::ReadValueOfType: 32\n"},
      {"empty int32 list at the end aligns past it", "09 00",
       EncodableValue(std::vector<int32_t>{}), kInvalidRead},
      {"empty float list at the end aligns past it", "0E 00",
       EncodableValue(std::vector<float>{}), kInvalidRead},
      {"truncated int32", "03 0100", EncodableValue(int32_t{0}), kInvalidRead},
      {"truncated int64", "04 01", EncodableValue(int64_t{0}), kInvalidRead},
      {"truncated double", "06 00000000000000 0000", EncodableValue(0.0),
       kInvalidRead},
      {"truncated size", "07 FE 01", EncodableValue(""), kInvalidRead},
      {"string longer than the rest", "07 05 6162", EncodableValue(""),
       kInvalidRead},
      {"string of four billion bytes", "07 FF FFFFFFFF 61", EncodableValue(""),
       kInvalidRead},
      {"byte list of four billion bytes", "08 FF FFFFFFFF",
       EncodableValue(std::vector<uint8_t>{}), kInvalidRead},
      {"int32 list longer than the rest", "09 02 0000 01000000",
       EncodableValue(std::vector<int32_t>{}), kInvalidRead},
      {"double list of four billion", "0B FF FFFFFFFF",
       EncodableValue(std::vector<double>{}), kInvalidRead},
      {"list of four billion", "0C FF FFFFFFFF 00 00",
       EncodableValue(EncodableList{}), kInvalidRead},
      {"map of four billion", "0D FF FFFFFFFF 00 00",
       EncodableValue(EncodableMap{}), kInvalidRead},
      {"map needs two bytes an entry", "0D 02 00 00 00",
       EncodableValue(EncodableMap{}), kInvalidRead},
      {"list whose elements end early", "0C 03 07 01 61 00",
       EncodableValue(EncodableList{EncodableValue("a"), EncodableValue()}),
       kInvalidRead},
      {"map whose last value is missing", "0D 02 01 00 07 01 61",
       EncodableValue(EncodableMap{{EncodableValue(true), EncodableValue()},
                                   {EncodableValue("a"), EncodableValue()}}),
       kInvalidRead},
      {"string in a list longer than the rest", "0C 02 07 05 61",
       EncodableValue(EncodableList{EncodableValue(""), EncodableValue()}),
       std::string(kInvalidRead) +
           "Unknown type in StandardCodecSerializer::ReadValueOfType: 97\n"},
      {"string key longer than the rest", "0D 01 07 09 61 62",
       EncodableValue(EncodableMap{{EncodableValue(""), EncodableValue()}}),
       std::string(kInvalidRead) +
           "Unknown type in StandardCodecSerializer::ReadValueOfType: 97\n"},
      {"string value longer than the rest", "0D 01 07 01 61 07 09 62",
       EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue("")}}),
       kInvalidRead},
      {"duplicate key: later string value dropped",
       "0D 02 07 01 61 07 01 78 07 01 61 07 01 79",
       EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue("x")}}),
       ""},
      {"duplicate key: later nested value read and dropped",
       "0D 03 07 01 61 0C 01 01 07 01 61 0C 01 02 07 01 62 00",
       EncodableValue(EncodableMap{
           {EncodableValue("a"), EncodableValue(EncodableList{true})},
           {EncodableValue("b"), EncodableValue()}}),
       ""},
      {"keys out of order", "0D 03 03 02000000 00 03 01000000 00 00 01",
       EncodableValue(
           EncodableMap{{EncodableValue(), EncodableValue(true)},
                        {EncodableValue(int32_t{1}), EncodableValue()},
                        {EncodableValue(int32_t{2}), EncodableValue()}}),
       ""},
  };
  // Keys that arrive as 2, 1, then null still end up sorted. The end hint in ReadMap only speeds
  // up keys that already arrive in order.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Truncated scalars read as zero: "03 0100" has two of the four bytes an int32 needs, and the
    // truncated double has its seven padding bytes but only two of eight.
    const Decoded decoded = Decode(Bytes(c.hex));
    EXPECT_EQ(decoded.value.index(), c.expected.index());
    EXPECT_TRUE(Equivalent(decoded.value, c.expected));
    EXPECT_EQ(decoded.errors, c.errors);
  }
}

// A size the rest cannot hold leaves the position right after the size, or
// for a typed list right after the padding that aligns its elements.
TEST(StandardCodecTest, RefusedSizeLeavesThePositionAfterSizeOrPadding) {
  struct Case {
    const char* name;
    std::string hex;
    size_t rest;
  };
  // The int32 list pads to offset 4, then needs eight bytes for two elements but only four remain,
  // so those four stay unread. The double list pads to 8 and leaves its two bytes. The map's two
  // entries need four bytes but three remain, and all three stay.
  const Case cases[] = {
      {"string", "07 05 6162", 2},
      {"byte list", "08 05 6162", 2},
      {"int32 list", "09 02 0000 01000000", 4},
      {"double list", "0B 02 000000000000 0000", 2},
      {"list", "0C 05 00 00", 2},
      {"map", "0D 02 00 00 00", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = Decode(Bytes(c.hex));
    EXPECT_EQ(decoded.errors, kInvalidRead);
    EXPECT_EQ(decoded.rest, c.rest);
  }
}

TEST(StandardCodecTest, KeepsNaNBitsAndNaNKeys) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const EncodableValue map(
      EncodableMap{{EncodableValue(nan), EncodableValue(int32_t{1})},
                   {EncodableValue(1.0), EncodableValue(int32_t{2})}});
  // In the expected bytes, the first double's tag is at offset 2, and five padding bytes reach 8.
  // The second tag is at 21, after 1.0 and the int32 2, so two padding bytes reach 24.
  const std::vector<uint8_t> bytes = Encode(map);
  // 1.0 orders before NaN; each double is aligned to 8.
  EXPECT_EQ(Hex(bytes),
            Hex(Bytes("0D 02 06 0000000000 000000000000F03F 03 02000000"
                      "06 0000 000000000000F87F 03 01000000")));
  const Decoded decoded = Decode(bytes);
  EXPECT_EQ(decoded.errors, "");
  // Re-encoding the decoded map gives the same bytes, so the NaN key kept its exact bits and its
  // place after 1.0.
  EXPECT_EQ(Hex(Encode(decoded.value)), Hex(bytes));
}

TEST(StandardCodecTest, CustomValueIsWrittenAsNull) {
  CerrCapture capture;
  const std::vector<uint8_t> bytes = Encode(EncodableValue(EncodableList{
      EncodableValue(CustomValue(std::string("x"))), EncodableValue(true)}));
  // The custom element becomes tag 00 and the true after it is still written, so the count 2
  // matches the two elements.
  EXPECT_EQ(Hex(bytes), "0C 02 00 01");
  // One line, not two: Encode runs two passes but prints only the first pass's lines again.
  EXPECT_EQ(capture.text(),
            "Unhandled custom type in StandardCodecSerializer::WriteValue. "
            "Custom types require codec extensions.\n");
}

// A serializer with a tag of its own (0x80: a CustomValue holding an int)
// sees the nested values too, in both directions.
class PointSerializer : public StandardCodecSerializer {
 public:
  // Also called for the outer map and the list. The base writes those containers and passes each
  // nested value back through this override by virtual dispatch.
  void WriteValue(const EncodableValue& value,
                  ByteStreamWriter* stream) const override {
    if (!value.IsCustom()) {
      StandardCodecSerializer::WriteValue(value, stream);
      return;
    }
    stream->WriteByte(0x80);
    // The int is narrowed to one byte, so CustomValue(7) becomes 80 07.
    stream->WriteByte(static_cast<uint8_t>(
        std::any_cast<int>(std::get<CustomValue>(value).value())));
  }
  // The base reads nested values through ReadTaggedValue, which calls this virtual function, so a
  // tag 80 inside a list reaches it.
  EncodableValue ReadValueOfType(uint8_t type,
                                 ByteStreamReader* stream) const override {
    if (type != 0x80)
      return StandardCodecSerializer::ReadValueOfType(type, stream);
    return EncodableValue(CustomValue(static_cast<int>(stream->ReadByte())));
  }
};

TEST(StandardCodecTest, DerivedSerializerSeesNestedValues) {
  const PointSerializer serializer;
  const EncodableValue value(EncodableMap{
      {EncodableValue("p"),
       EncodableValue(EncodableList{EncodableValue(CustomValue(7))})}});
  const std::vector<uint8_t> bytes = Encode(value, serializer);
  // A map of one entry: key 07 01 70 ("p"), then a one-element list whose element is 80 07.
  EXPECT_EQ(Hex(bytes), "0D 01 07 01 70 0C 01 80 07");
  const Decoded decoded = Decode(bytes, serializer);
  EXPECT_EQ(decoded.errors, "");
  const EncodableValue& point = std::get<EncodableList>(
      std::get<EncodableMap>(decoded.value).at(EncodableValue("p")))[0];
  EXPECT_EQ(std::any_cast<int>(std::get<CustomValue>(point).value()), 7);
}

// Wraps null in `depth` one-element lists, innermost first; 0 gives null, and 2 encodes as 0C 01
// 0C 01 00.
EncodableValue NestedLists(int depth) {
  EncodableValue value;
  for (int i = 0; i < depth; ++i) {
    value = EncodableValue(EncodableList{std::move(value)});
  }
  return value;
}

// Counts container levels by following each list's first element or each map's first value down to
// a non-container. Every list or map on that path must be nonempty.
int Depth(const EncodableValue& value) {
  int depth = 0;
  const EncodableValue* level = &value;
  while (level->IsList() || level->IsMap()) {
    ++depth;
    if (level->IsList()) {
      level = &std::get<EncodableList>(*level).front();
    } else {
      level = &std::get<EncodableMap>(*level).begin()->second;
    }
  }
  return depth;
}

TEST(StandardCodecTest, NestingUpToTheLimitDecodes) {
  const int limit = StandardCodecSerializer::kMaxNestingDepth;
  const std::vector<uint8_t> bytes = Encode(NestedLists(limit));
  // 128 levels encode as 0C 01 per level followed by the innermost null: 257 bytes.
  EXPECT_EQ(Hex(bytes), Hex(Bytes(Repeat("0C01", limit) + "00")));
  const Decoded decoded = Decode(bytes);
  EXPECT_EQ(decoded.errors, "");
  EXPECT_EQ(Depth(decoded.value), limit);
}

TEST(StandardCodecTest, NestingBeyondTheLimitReadsAsNull) {
  const int limit = StandardCodecSerializer::kMaxNestingDepth;
  struct Case {
    const char* name;
    std::string hex;
  };
  // With 129 levels, the 129th container reads as null right after its tag. Every enclosing level
  // has one element, so the rest is left unread and Depth stops at 128.
  const Case cases[] = {
      {"lists", Repeat("0C01", limit + 1) + "00"},
      // A map with the key null at every level.
      {"maps", Repeat("0D0100", limit + 1) + "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = Decode(Bytes(c.hex));
    EXPECT_EQ(decoded.errors, kTooDeep);
    EXPECT_EQ(Depth(decoded.value), limit);
  }
}

// A million nested lists (0C 01 repeated) on a thread with the 1 MiB stack of
// a default Windows thread: decoding, copying, comparing, encoding and
// destroying the result all stay within the stack.
TEST(StandardCodecTest, MillionNestedListsFitAOneMebibyteStack) {
  // Two bytes per level plus the closing null: 2,000,001 bytes.
  const size_t levels = 1000000;
  std::vector<uint8_t> bytes;
  bytes.reserve(levels * 2 + 1);
  for (size_t i = 0; i < levels; ++i) {
    bytes.push_back(0x0C);
    bytes.push_back(0x01);
  }
  bytes.push_back(0x00);

  std::string errors;
  int depth = 0;
  int copy_depth = 0;
  bool copy_equivalent = false;
  size_t encoded_size = 0;
  // The value and its copy are locals of the lambda, so their destruction also runs on the 1 MiB
  // stack.
  testing::RunWithStack(1 << 20, [&] {
    CerrCapture capture;
    ByteBufferStreamReader reader(bytes.data(), bytes.size());
    // Decoding stops descending at level 129, so the result holds 128 levels and the remaining
    // bytes are never read.
    EncodableValue value =
        StandardCodecSerializer::Shared().ReadTaggedValue(&reader);
    errors = capture.text();
    depth = Depth(value);
    const EncodableValue copy = value;
    copy_depth = Depth(copy);
    copy_equivalent = Equivalent(copy, value);
    encoded_size = Encode(copy).size();
  });
  EXPECT_EQ(errors, kTooDeep);
  const int limit = StandardCodecSerializer::kMaxNestingDepth;
  EXPECT_EQ(depth, limit);
  EXPECT_EQ(copy_depth, limit);
  EXPECT_TRUE(copy_equivalent);
  // 128 levels of 0C 01 plus the null: 257 bytes.
  EXPECT_EQ(encoded_size, static_cast<size_t>(limit) * 2 + 1);
}

// Shared returns a function-local static, so repeated calls give one address.
TEST(StandardCodecTest, SharedIsOneObject) {
  EXPECT_EQ(&StandardCodecSerializer::Shared(),
            &StandardCodecSerializer::Shared());
}

}  // namespace
}  // namespace ui
