/*
 * Checks the value type used on the channels. It covers each alternative's variant index and its
 * type test, typed access that throws instead of converting, and deep copies. It checks the strict
 * ordering that EncodableMap keys follow, key equivalence as the testing helper judges it, and
 * that a MethodCall owns its arguments. The ordering test is table-driven and checks every pair,
 * not only neighbours, and the map test shows how order and equivalence decide which keys merge.
 */
#include "ui/encodable_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "ui/method_call.h"
#include "ui/testing/value_equivalence.h"

namespace ui {
namespace {

using testing::Equivalent;

// a < b, b not < a.
void ExpectOrdered(const EncodableValue& a, const EncodableValue& b) {
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
}

// Pairs each constructor with the variant index it must select and the Is test that must agree. A
// string literal and a std::string both land on index 5, so the literal is not taken as bool.
TEST(EncodableValueTest, EachAlternativeHasItsIndex) {
  struct Case {
    EncodableValue value;
    size_t index;
    bool (EncodableValue::*test)() const;
  };
  const Case cases[] = {
      {EncodableValue(), 0, &EncodableValue::IsNull},
      {EncodableValue(true), 1, &EncodableValue::IsBool},
      {EncodableValue(int32_t{5}), 2, &EncodableValue::IsInt32},
      {EncodableValue(int64_t{5}), 3, &EncodableValue::IsInt64},
      {EncodableValue(1.5), 4, &EncodableValue::IsDouble},
      {EncodableValue("text"), 5, &EncodableValue::IsString},
      {EncodableValue(std::string("text")), 5, &EncodableValue::IsString},
      {EncodableValue(std::vector<uint8_t>{1}), 6,
       &EncodableValue::IsUint8List},
      {EncodableValue(std::vector<int32_t>{1}), 7,
       &EncodableValue::IsInt32List},
      {EncodableValue(std::vector<int64_t>{1}), 8,
       &EncodableValue::IsInt64List},
      {EncodableValue(std::vector<double>{1}), 9,
       &EncodableValue::IsDoubleList},
      {EncodableValue(EncodableList{}), 10, &EncodableValue::IsList},
      {EncodableValue(EncodableMap{}), 11, &EncodableValue::IsMap},
      {EncodableValue(CustomValue(7)), 12, &EncodableValue::IsCustom},
      {EncodableValue(std::vector<float>{1}), 13, &EncodableValue::IsFloatList},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.index(), c.index);
    // The index is streamed so a failing row can be told apart, since the member pointer prints
    // nothing readable.
    EXPECT_TRUE((c.value.*c.test)()) << "index " << c.index;
  }
}

// std::get must match the held alternative exactly: an int32_t 5 is read neither as int64_t nor as
// a string, and a null value holds no string.
TEST(EncodableValueTest, TypedAccessNeverConverts) {
  const EncodableValue number(int32_t{5});
  EXPECT_EQ(std::get<int32_t>(number), 5);
  EXPECT_THROW(std::get<std::string>(number), std::bad_variant_access);
  EXPECT_THROW(std::get<int64_t>(number), std::bad_variant_access);
  EXPECT_THROW(std::get<std::string>(EncodableValue()),
               std::bad_variant_access);
}

// Changing the copy's first element leaves the original's "a" intact, so the nested list is
// copied, not shared.
TEST(EncodableValueTest, CopiesAreDeepAndMovesStayValid) {
  EncodableValue original(EncodableList{
      EncodableValue("a"),
      EncodableValue(
          EncodableMap{{EncodableValue("k"), EncodableValue(int32_t{1})}})});
  EncodableValue copy = original;
  std::get<EncodableList>(copy)[0] = EncodableValue("changed");
  EXPECT_EQ(std::get<std::string>(std::get<EncodableList>(original)[0]), "a");

  EncodableValue moved = std::move(original);
  // The moved-from value still holds the list alternative, but its contents are valid and
  // unspecified, so only IsList is checked.
  EXPECT_TRUE(original.IsList());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(std::get<EncodableList>(moved).size(), 2u);
}

// Each row orders strictly before the next.
TEST(EncodableValueTest, OrderingAcrossAndWithinAlternatives) {
  // NaN sits after +infinity among the doubles, and a double list holding NaN sits after {1.0,
  // 0.5}, so NaN is ordered rather than incomparable.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Rows go by alternative index first, then by value. int32 max still precedes int64 min, {1, 2}
  // precedes {1, 2, 0} as its prefix, and {200} follows {1, 2, 0} because the first element, 200
  // against 1, decides before length.
  const std::vector<EncodableValue> ascending = {
      EncodableValue(),
      EncodableValue(false),
      EncodableValue(true),
      EncodableValue(std::numeric_limits<int32_t>::min()),
      EncodableValue(int32_t{-1}),
      EncodableValue(int32_t{5}),
      EncodableValue(std::numeric_limits<int32_t>::max()),
      EncodableValue(std::numeric_limits<int64_t>::min()),
      EncodableValue(int64_t{5}),
      EncodableValue(-std::numeric_limits<double>::infinity()),
      EncodableValue(-1.5),
      EncodableValue(2.0),
      EncodableValue(std::numeric_limits<double>::infinity()),
      EncodableValue(nan),
      EncodableValue(""),
      EncodableValue("ab"),
      EncodableValue("abc"),
      // Past the first 16 bytes too: a longer string after its prefix, and
      // bytes compared unsigned.
      EncodableValue("abcdefghijklmnopq"),
      EncodableValue("abcdefghijklmnopq\x7F"),
      EncodableValue("abcdefghijklmnopq\x80"),
      EncodableValue("b"),
      EncodableValue("z"),
      EncodableValue("\xC3\xA9"),
      EncodableValue(std::vector<uint8_t>{}),
      EncodableValue(std::vector<uint8_t>{1, 2}),
      EncodableValue(std::vector<uint8_t>{1, 2, 0}),
      EncodableValue(std::vector<uint8_t>{200}),
      EncodableValue(std::vector<int32_t>{-1}),
      EncodableValue(std::vector<int32_t>{1}),
      EncodableValue(std::vector<int64_t>{-1}),
      EncodableValue(std::vector<int64_t>{1}),
      EncodableValue(std::vector<double>{1.0}),
      EncodableValue(std::vector<double>{1.0, 0.5}),
      EncodableValue(std::vector<double>{nan}),
      EncodableValue(EncodableList{}),
      EncodableValue(EncodableList{EncodableValue(int32_t{1})}),
      EncodableValue(
          EncodableList{EncodableValue(int32_t{1}), EncodableValue()}),
      EncodableValue(EncodableList{EncodableValue(int64_t{0})}),
      EncodableValue(EncodableMap{}),
      EncodableValue(
          EncodableMap{{EncodableValue(int32_t{1}), EncodableValue("a")}}),
      EncodableValue(
          EncodableMap{{EncodableValue(int32_t{1}), EncodableValue("b")}}),
      EncodableValue(
          EncodableMap{{EncodableValue(int32_t{1}), EncodableValue("b")},
                       {EncodableValue(int32_t{2}), EncodableValue()}}),
      EncodableValue(
          EncodableMap{{EncodableValue(int32_t{2}), EncodableValue()}}),
      EncodableValue(CustomValue(1)),
      EncodableValue(std::vector<float>{}),
      EncodableValue(std::vector<float>{1.0f}),
  };
  // Writing i + 1 < size avoids unsigned underflow on an empty table; each step also checks that
  // no row is less than itself.
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    ExpectOrdered(ascending[i], ascending[i + 1]);
    EXPECT_FALSE(ascending[i] < ascending[i]);
  }
  // Transitivity across the whole table, not just neighbours.
  for (size_t i = 0; i < ascending.size(); ++i) {
    // Checking every pair catches a comparison that is consistent between neighbours but not
    // transitive across the table.
    for (size_t j = i + 1; j < ascending.size(); ++j) {
      EXPECT_TRUE(ascending[i] < ascending[j]) << i << " < " << j;
      EXPECT_FALSE(ascending[j] < ascending[i]) << j << " < " << i;
    }
  }
}

// Signed zeros match, and NaNs match whatever their sign or payload. The same number as int32 and
// int64, or in double and float lists, does not match. A custom value matches itself, but a second
// CustomValue(1) is a different key.
TEST(EncodableValueTest, EquivalentKeys) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(Equivalent(EncodableValue(), EncodableValue()));
  EXPECT_TRUE(Equivalent(EncodableValue(0.0), EncodableValue(-0.0)));
  EXPECT_TRUE(Equivalent(EncodableValue(nan), EncodableValue(-nan)));
  EXPECT_TRUE(Equivalent(EncodableValue(std::vector<float>{std::nanf("")}),
                         EncodableValue(std::vector<float>{std::nanf("1")})));
  EXPECT_FALSE(
      Equivalent(EncodableValue(int32_t{5}), EncodableValue(int64_t{5})));
  EXPECT_FALSE(Equivalent(EncodableValue(std::vector<double>{1.0}),
                          EncodableValue(std::vector<float>{1.0f})));

  const EncodableValue custom(CustomValue(1));
  EXPECT_TRUE(Equivalent(custom, custom));
  EXPECT_FALSE(Equivalent(custom, EncodableValue(CustomValue(1))));
}

TEST(EncodableValueTest, MapKeysFollowTheOrdering) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EncodableMap map;
  map[EncodableValue("a")] = EncodableValue(int32_t{1});
  map[EncodableValue(int64_t{5})] = EncodableValue(int32_t{2});
  map[EncodableValue(int32_t{5})] = EncodableValue(int32_t{3});
  map[EncodableValue(nan)] = EncodableValue(int32_t{4});
  map[EncodableValue(1.0)] = EncodableValue(int32_t{5});
  map[EncodableValue(-nan)] = EncodableValue(int32_t{6});  // same key as nan

  // Six writes give five keys, because the -nan write replaced the value stored under nan.
  ASSERT_EQ(map.size(), 5u);
  std::vector<size_t> indices;
  for (const auto& entry : map) indices.push_back(entry.first.index());
  // Iteration follows the ordering: int32 5 (index 2), int64 5 (index 3), then the doubles 1.0 and
  // NaN (both index 4), then the string (index 5).
  EXPECT_EQ(indices, (std::vector<size_t>{2, 3, 4, 4, 5}));
  EXPECT_EQ(std::get<int32_t>(map[EncodableValue(nan)]), 6);
  // The third entry is 1.0, not NaN, because NaN orders after every other double.
  EXPECT_EQ(std::get<double>(std::next(map.begin(), 2)->first), 1.0);
}

// The call keeps the unique_ptr it is given and hands out a raw pointer to it; a null argument is
// allowed and comes back as null.
TEST(EncodableValueTest, MethodCallOwnsItsArguments) {
  const MethodCall<EncodableValue> with_arguments(
      "vpnStart", std::make_unique<EncodableValue>(EncodableMap{}));
  EXPECT_EQ(with_arguments.GetName(), "vpnStart");
  ASSERT_NE(with_arguments.GetArguments(), nullptr);
  EXPECT_TRUE(with_arguments.GetArguments()->IsMap());

  const MethodCall<EncodableValue> without("vpnStop", nullptr);
  EXPECT_EQ(without.GetArguments(), nullptr);
}

}  // namespace
}  // namespace ui
