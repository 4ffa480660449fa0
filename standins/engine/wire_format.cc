/*
 * Writer turns a WireValue tree into the tagged binary form: one tag byte per value, sizes in one,
 * three or five bytes, and numbers copied in host byte order. Doubles are padded to an 8-byte
 * offset from the start of the message. EncodeMethodCall writes the method name as a string
 * followed by the arguments. Reader works in the other direction only to produce text.
 * ReadCallMethod takes back the leading name. DescribeAnswer reads an answer envelope: a flag
 * byte, then one value for success or three for an error. It falls back to a hex dump whenever a
 * read would leave the buffer.
 */
#include "wire_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "standins/common/hex.h"

namespace standin {
namespace {

enum Tag : uint8_t {
  kTagNull = 0,
  kTagTrue = 1,
  kTagFalse = 2,
  kTagInt32 = 3,
  kTagInt64 = 4,
  kTagLegacyString = 5,
  kTagDouble = 6,
  kTagString = 7,
  kTagBytes = 8,
  kTagInt32List = 9,
  kTagInt64List = 10,
  kTagDoubleList = 11,
  kTagList = 12,
  kTagMap = 13,
  kTagFloatList = 14,
};

// Describe gives up on nesting deeper than this, which bounds its recursion; typed lists show at
// most this many elements in hex.
constexpr int kMaxDepth = 32;
constexpr size_t kMaxShownElements = 32;

class Writer {
 public:
  void Byte(uint8_t b) { out_.push_back(b); }
  void Raw(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), p, p + size);
  }
  // Pads relative to the start of the output, matching a decoder that aligns by its offset into
  // the message. A double written right after its tag at offset 0 gets 7 zero bytes and starts at
  // offset 8.
  void Align(size_t alignment) {
    while (out_.size() % alignment != 0) out_.push_back(0);
  }
  // Example: 10 takes one byte, 300 takes 254 followed by two bytes, and 70000 takes 255 followed
  // by four bytes.
  void Size(size_t size) {
    if (size < 254) {
      Byte(static_cast<uint8_t>(size));
    } else if (size <= 0xFFFF) {
      Byte(254);
      const uint16_t s = static_cast<uint16_t>(size);
      Raw(&s, 2);
    } else {
      Byte(255);
      const uint32_t s = static_cast<uint32_t>(size);
      Raw(&s, 4);
    }
  }
  void Value(const WireValue& v) {
    switch (v.kind) {
      case WireValue::Kind::kNull:
        Byte(kTagNull);
        break;
      case WireValue::Kind::kBool:
        Byte(v.boolean ? kTagTrue : kTagFalse);
        break;
      case WireValue::Kind::kInt:
        // Example: 5 fits int32 and takes the tag plus 4 bytes; 2^31 does not fit and takes the
        // tag plus 8 bytes.
        if (v.integer >= std::numeric_limits<int32_t>::min() &&
            v.integer <= std::numeric_limits<int32_t>::max()) {
          const int32_t n = static_cast<int32_t>(v.integer);
          Byte(kTagInt32);
          Raw(&n, 4);
        } else {
          Byte(kTagInt64);
          Raw(&v.integer, 8);
        }
        break;
      case WireValue::Kind::kDouble:
        Byte(kTagDouble);
        Align(8);
        Raw(&v.real, 8);
        break;
      case WireValue::Kind::kString:
        Byte(kTagString);
        Size(v.text.size());
        Raw(v.text.data(), v.text.size());
        break;
      case WireValue::Kind::kList:
        Byte(kTagList);
        Size(v.items.size());
        for (const WireValue& item : v.items) Value(item);
        break;
      case WireValue::Kind::kMap:
        Byte(kTagMap);
        Size(v.entries.size());
        for (const auto& entry : v.entries) {
          Value(entry.first);
          Value(entry.second);
        }
        break;
    }
  }
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
};

// A reader that fails instead of guessing: every read is bounds-checked and
// a failed read makes the whole description "(malformed answer)".
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Byte(uint8_t* b) { return Raw(b, 1); }
  bool Raw(void* out, size_t count) {
    // Comparing with the remaining count, instead of computing pos_ + count, cannot overflow, and
    // pos_ never passes size_.
    if (count > size_ - pos_) return false;
    if (count != 0) std::memcpy(out, data_ + pos_, count);
    pos_ += count;
    return true;
  }
  bool Align(size_t alignment) {
    const size_t rest = pos_ % alignment;
    if (rest == 0) return true;
    // Padding bytes are skipped without checking that they are zero.
    if (alignment - rest > size_ - pos_) return false;
    pos_ += alignment - rest;
    return true;
  }
  bool Size(size_t* size) {
    uint8_t first = 0;
    if (!Byte(&first)) return false;
    if (first < 254) {
      *size = first;
    } else if (first == 254) {
      uint16_t s = 0;
      if (!Raw(&s, 2)) return false;
      *size = s;
    } else {
      uint32_t s = 0;
      if (!Raw(&s, 4)) return false;
      *size = s;
    }
    // Every element takes at least one byte, so a larger count is a lie.
    return *size <= size_ - pos_;
  }

  // Appends a readable form of the next value to `out`.
  bool Describe(std::string* out, int depth) {
    uint8_t tag = 0;
    // The depth test comes after the tag read, so a value at depth 33 fails as soon as it begins.
    if (!Byte(&tag) || depth > kMaxDepth) return false;
    switch (tag) {
      case kTagNull:
        *out += "null";
        return true;
      case kTagTrue:
        *out += "true";
        return true;
      case kTagFalse:
        *out += "false";
        return true;
      case kTagInt32: {
        int32_t n = 0;
        if (!Raw(&n, 4)) return false;
        *out += std::to_string(n);
        return true;
      }
      case kTagInt64: {
        int64_t n = 0;
        if (!Raw(&n, 8)) return false;
        *out += std::to_string(n);
        return true;
      }
      case kTagDouble: {
        double d = 0;
        if (!Align(8) || !Raw(&d, 8)) return false;
        *out += std::to_string(d);
        return true;
      }
      case kTagLegacyString:
      case kTagString: {
        size_t n = 0;
        if (!Size(&n)) return false;
        std::string text(n, '\0');
        if (!Raw(&text[0], n)) return false;
        *out += '"' + text + '"';
        return true;
      }
      case kTagBytes:
        return Typed(out, 1, 1);
      case kTagInt32List:
      case kTagFloatList:
        return Typed(out, 4, 4);
      case kTagInt64List:
      case kTagDoubleList:
        return Typed(out, 8, 8);
      case kTagList:
      case kTagMap: {
        size_t n = 0;
        if (!Size(&n)) return false;
        *out += tag == kTagList ? '[' : '{';
        for (size_t i = 0; i < n; ++i) {
          if (i != 0) *out += ", ";
          // A map entry is a key value followed by its value, each described in full.
          if (tag == kTagMap) {
            if (!Describe(out, depth + 1)) return false;
            *out += ": ";
          }
          if (!Describe(out, depth + 1)) return false;
        }
        *out += tag == kTagList ? ']' : '}';
        return true;
      }
      default:
        return false;
    }
  }

  bool AtEnd() const { return pos_ == size_; }

 private:
  bool Typed(std::string* out, size_t width, size_t alignment) {
    size_t n = 0;
    if (!Size(&n)) return false;
    // Writers pad only before elements, so an empty list ends here.
    if (n > 0 && !Align(alignment)) return false;
    // Dividing instead of multiplying keeps n * width from overflowing. Example: an int32 list of
    // 3 whose count byte ends at offset 2 aligns to offset 4, shows 12 bytes in hex and moves to
    // offset 16.
    if (n > (size_ - pos_) / width) return false;
    *out += "(" + std::to_string(n) + " elements: " +
            ToHex(data_ + pos_, std::min(n, kMaxShownElements) * width) + ")";
    pos_ += n * width;
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

WireValue WireValue::Bool(bool value) {
  WireValue v;
  v.kind = Kind::kBool;
  v.boolean = value;
  return v;
}

WireValue WireValue::Int(int64_t value) {
  WireValue v;
  v.kind = Kind::kInt;
  v.integer = value;
  return v;
}

WireValue WireValue::Double(double value) {
  WireValue v;
  v.kind = Kind::kDouble;
  v.real = value;
  return v;
}

WireValue WireValue::String(std::string value) {
  WireValue v;
  v.kind = Kind::kString;
  v.text = std::move(value);
  return v;
}

WireValue WireValue::List(std::vector<WireValue> items) {
  WireValue v;
  v.kind = Kind::kList;
  v.items = std::move(items);
  return v;
}

WireValue WireValue::Map(std::vector<std::pair<WireValue, WireValue>> entries) {
  WireValue v;
  v.kind = Kind::kMap;
  v.entries = std::move(entries);
  return v;
}

std::vector<uint8_t> EncodeMethodCall(const std::string& method,
                                      const WireValue& arguments) {
  Writer writer;
  writer.Value(WireValue::String(method));
  writer.Value(arguments);
  return writer.Take();
}

std::string ReadCallMethod(const uint8_t* data, size_t size) {
  Reader reader(data, size);
  uint8_t tag = 0;
  size_t n = 0;
  // Reads only the leading string of a call and does not look at the arguments. Only kTagString is
  // accepted, not the legacy string tag, and a short or wrongly tagged buffer yields "".
  if (!reader.Byte(&tag) || tag != kTagString || !reader.Size(&n)) return "";
  std::string name(n, '\0');
  return reader.Raw(&name[0], n) ? name : "";
}

std::string DescribeAnswer(const uint8_t* data, size_t size) {
  if (size == 0) return "(no answer: not implemented)";
  Reader reader(data, size);
  uint8_t flag = 0;
  // size is at least 1 here, so this read always succeeds.
  reader.Byte(&flag);
  std::string text;
  if (flag == 0) {
    text = "ok: ";
    // Success needs the single value to take every remaining byte. On a little-endian host, 00 03
    // 05 00 00 00 reads as "ok: 5".
    if (reader.Describe(&text, 0) && reader.AtEnd()) return text;
  } else if (flag == 1) {
    std::string code;
    std::string message;
    std::string details;
    if (reader.Describe(&code, 0) && reader.Describe(&message, 0) &&
        reader.Describe(&details, 0) && reader.AtEnd()) {
      text = "error " + code + ": " + message;
      // A null details value is left out of the text.
      if (details != "null") text += " (" + details + ")";
      return text;
    }
  }
  // Any other flag, a failed read or trailing bytes end here, with at most the first 64 bytes
  // shown in hex.
  return "(malformed answer: " + ToHex(data, std::min<size_t>(size, 64)) + ")";
}

}  // namespace standin
