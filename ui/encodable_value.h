// The value model of every channel message: EncodableValue, a closed variant
// of fourteen alternatives whose index order is part of the wire contract,
// with EncodableList, EncodableMap and CustomValue. Values own their payloads,
// copy deeply and are ordered by a strict weak ordering (operator<) that
// EncodableMap uses for its keys. Values carry no locks; a value may be moved
// to another thread and used there.
#ifndef UI_ENCODABLE_VALUE_H_
#define UI_ENCODABLE_VALUE_H_

#include <algorithm>
#include <any>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace ui {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

// One value of an application type, held type-erased so that it can travel
// inside an EncodableValue in memory. The standard codec cannot encode it.
// Custom values order by the identity of the held object: two distinct custom
// values are never equal.
class CustomValue {
 public:
  template <typename T, typename = std::enable_if_t<
                            !std::is_same_v<std::decay_t<T>, CustomValue>>>
  explicit CustomValue(T value) : value_(std::move(value)) {}

  const std::any& value() const { return value_; }

  friend bool operator<(const CustomValue& a, const CustomValue& b) {
    return std::less<const void*>()(&a.value_, &b.value_);
  }
  friend bool operator==(const CustomValue& a, const CustomValue& b) {
    return &a == &b;
  }

 private:
  std::any value_;
};

namespace internal {
using EncodableVariant = std::variant<std::monostate,        // 0 null
                                      bool,                  // 1
                                      int32_t,               // 2
                                      int64_t,               // 3
                                      double,                // 4
                                      std::string,           // 5
                                      std::vector<uint8_t>,  // 6
                                      std::vector<int32_t>,  // 7
                                      std::vector<int64_t>,  // 8
                                      std::vector<double>,   // 9
                                      EncodableList,         // 10
                                      EncodableMap,          // 11
                                      CustomValue,           // 12
                                      std::vector<float>>;   // 13
}  // namespace internal

namespace internal {
// Three-way comparisons: negative, zero or positive as `a` orders before, the
// same as, or after `b`. The ordering is built on them rather than on
// less-than alone, because a lexicographic less-than asks a < b and b < a of
// each element, which doubles the work at every nesting level.
template <typename T>
int CompareNumbers(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// IEEE less-than, with every NaN ordered after every number and all NaNs the
// same, so that the ordering stays a strict weak ordering (a map keyed by
// doubles from outside cannot be corrupted by a NaN key).
template <typename F>
int CompareFloats(F a, F b) {
  if (std::isnan(a) || std::isnan(b)) {
    return static_cast<int>(std::isnan(a)) - static_cast<int>(std::isnan(b));
  }
  return CompareNumbers(a, b);
}

// Lexicographic over two sequences with `compare` for the elements; a proper
// prefix orders first.
template <typename Iterator, typename Compare>
int CompareSequences(Iterator a, Iterator a_end, Iterator b, Iterator b_end,
                     Compare compare) {
  for (; a != a_end && b != b_end; ++a, ++b) {
    const int order = compare(*a, *b);
    if (order != 0) return order;
  }
  return (b == b_end ? 0 : -1) + (a == a_end ? 0 : 1);
}

// std::string::compare, unsigned byte-wise, with the first bytes compared
// inline: keys mostly differ there, and a call to memcmp costs more than
// the whole comparison of two short keys. That pays for itself: see
// bench/RESULTS.md, "Codec", `Where decoding "vpnStart" goes`: two string
// keys compared in about 17 instructions instead of 61, the 1.2k saved in
// "Instructions (callgrind)", where decoding and destroying "vpnStart" took
// 15,611 instructions before and 14,408 after.
inline int CompareStrings(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  const size_t head = std::min(common, size_t{16});
  const auto* x = reinterpret_cast<const unsigned char*>(a.data());
  const auto* y = reinterpret_cast<const unsigned char*>(b.data());
  for (size_t i = 0; i < head; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  if (common > head) {
    const int order = std::memcmp(x + head, y + head, common - head);
    if (order != 0) return order;
  }
  return CompareNumbers(a.size(), b.size());
}

template <typename T, typename Compare>
int CompareVectors(const std::vector<T>& a, const std::vector<T>& b,
                   Compare compare) {
  return CompareSequences(a.begin(), a.end(), b.begin(), b.end(), compare);
}
}  // namespace internal

// The alternative indices, usable wherever index() is compared.
enum EncodableIndex : size_t {
  kNullIndex = 0,
  kBoolIndex = 1,
  kInt32Index = 2,
  kInt64Index = 3,
  kDoubleIndex = 4,
  kStringIndex = 5,
  kUint8ListIndex = 6,
  kInt32ListIndex = 7,
  kInt64ListIndex = 8,
  kDoubleListIndex = 9,
  kListIndex = 10,
  kMapIndex = 11,
  kCustomIndex = 12,
  kFloatListIndex = 13,
};

// Typed access goes through std::get / std::get_if on the value; asking for an
// alternative that is not held throws std::bad_variant_access, and nothing is
// ever converted (an int32_t is not readable as int64_t, nor null as "").
class EncodableValue : public internal::EncodableVariant {
 public:
  using Variant = internal::EncodableVariant;
  using Variant::Variant;
  using Variant::operator=;

  EncodableValue() = default;
  // A string literal is a string, never a bool.
  EncodableValue(const char* text) : Variant(std::string(text)) {}  // NOLINT

  bool IsNull() const { return index() == kNullIndex; }
  bool IsBool() const { return index() == kBoolIndex; }
  bool IsInt32() const { return index() == kInt32Index; }
  bool IsInt64() const { return index() == kInt64Index; }
  bool IsDouble() const { return index() == kDoubleIndex; }
  bool IsString() const { return index() == kStringIndex; }
  bool IsUint8List() const { return index() == kUint8ListIndex; }
  bool IsInt32List() const { return index() == kInt32ListIndex; }
  bool IsInt64List() const { return index() == kInt64ListIndex; }
  bool IsDoubleList() const { return index() == kDoubleListIndex; }
  bool IsList() const { return index() == kListIndex; }
  bool IsMap() const { return index() == kMapIndex; }
  bool IsCustom() const { return index() == kCustomIndex; }
  bool IsFloatList() const { return index() == kFloatListIndex; }

  // Orders by alternative index first, then within the alternative: numeric
  // order, IEEE less-than for floating values (NaN after every number, all
  // NaNs equivalent), unsigned byte-wise order for strings, lexicographic
  // order for every list and map (a proper prefix first; map entries by key,
  // then by value), identity for custom values. Takes time linear in the
  // size of the operands and recurses once per nesting level.
  friend bool operator<(const EncodableValue& a, const EncodableValue& b) {
    // Two strings, the usual map keys, are compared here, without a call.
    const std::string* a_text = std::get_if<std::string>(&a);
    const std::string* b_text = std::get_if<std::string>(&b);
    if (a_text != nullptr && b_text != nullptr) {
      return internal::CompareStrings(*a_text, *b_text) < 0;
    }
    return Compare(a, b) < 0;
  }

  // Negative, zero or positive as `a` orders before, the same as, or after
  // `b` under operator<.
  static int Compare(const EncodableValue& a, const EncodableValue& b) {
    // A valueless variant (after a throwing assignment) orders first.
    const size_t a_rank = a.index() + 1;
    const size_t b_rank = b.index() + 1;
    if (a_rank != b_rank) return a_rank < b_rank ? -1 : 1;
    const auto numbers = [](auto x, auto y) {
      return internal::CompareNumbers(x, y);
    };
    const auto floats = [](auto x, auto y) {
      return internal::CompareFloats(x, y);
    };
    switch (a.index()) {
      case kNullIndex:
        return 0;
      case kBoolIndex:
        return numbers(std::get<bool>(a), std::get<bool>(b));
      case kInt32Index:
        return numbers(std::get<int32_t>(a), std::get<int32_t>(b));
      case kInt64Index:
        return numbers(std::get<int64_t>(a), std::get<int64_t>(b));
      case kDoubleIndex:
        return floats(std::get<double>(a), std::get<double>(b));
      case kStringIndex:
        return internal::CompareStrings(std::get<std::string>(a),
                                        std::get<std::string>(b));
      case kUint8ListIndex:
        return internal::CompareVectors(std::get<std::vector<uint8_t>>(a),
                                        std::get<std::vector<uint8_t>>(b),
                                        numbers);
      case kInt32ListIndex:
        return internal::CompareVectors(std::get<std::vector<int32_t>>(a),
                                        std::get<std::vector<int32_t>>(b),
                                        numbers);
      case kInt64ListIndex:
        return internal::CompareVectors(std::get<std::vector<int64_t>>(a),
                                        std::get<std::vector<int64_t>>(b),
                                        numbers);
      case kDoubleListIndex:
        return internal::CompareVectors(std::get<std::vector<double>>(a),
                                        std::get<std::vector<double>>(b),
                                        floats);
      case kListIndex:
        return internal::CompareVectors(std::get<EncodableList>(a),
                                        std::get<EncodableList>(b), Compare);
      case kMapIndex: {
        const EncodableMap& a_map = std::get<EncodableMap>(a);
        const EncodableMap& b_map = std::get<EncodableMap>(b);
        return internal::CompareSequences(
            a_map.begin(), a_map.end(), b_map.begin(), b_map.end(),
            [](const EncodableMap::value_type& x,
               const EncodableMap::value_type& y) {
              const int order = Compare(x.first, y.first);
              return order != 0 ? order : Compare(x.second, y.second);
            });
      }
      case kCustomIndex: {
        const CustomValue& a_custom = std::get<CustomValue>(a);
        const CustomValue& b_custom = std::get<CustomValue>(b);
        return a_custom < b_custom ? -1 : (b_custom < a_custom ? 1 : 0);
      }
      case kFloatListIndex:
        return internal::CompareVectors(std::get<std::vector<float>>(a),
                                        std::get<std::vector<float>>(b),
                                        floats);
      default:
        return 0;
    }
  }
};

}  // namespace ui

#endif  // UI_ENCODABLE_VALUE_H_
