// The value model of every channel message: EncodableValue, a closed variant
// of fourteen alternatives whose index order is part of the wire contract,
// with EncodableList, EncodableMap and CustomValue. Values own their payloads,
// copy deeply and are ordered by a strict weak ordering (operator<) that
// EncodableMap uses for its keys. Values carry no locks; a value may be moved
// to another thread and used there.
#ifndef CLIENT_ENCODABLE_VALUE_H_
#define CLIENT_ENCODABLE_VALUE_H_

#include <any>
#include <cstdint>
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
using EncodableVariant =
    std::variant<std::monostate,             // 0 null
                 bool,                       // 1
                 int32_t,                    // 2
                 int64_t,                    // 3
                 double,                     // 4
                 std::string,                // 5
                 std::vector<uint8_t>,       // 6
                 std::vector<int32_t>,       // 7
                 std::vector<int64_t>,       // 8
                 std::vector<double>,        // 9
                 EncodableList,              // 10
                 EncodableMap,               // 11
                 CustomValue,                // 12
                 std::vector<float>>;        // 13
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
  // order, IEEE less-than for floating values, unsigned byte-wise order for
  // strings, lexicographic order for every list and map (a proper prefix
  // first), identity for custom values.
  friend bool operator<(const EncodableValue& a, const EncodableValue& b) {
    return static_cast<const Variant&>(a) < static_cast<const Variant&>(b);
  }
};

}  // namespace ui

#endif  // CLIENT_ENCODABLE_VALUE_H_
