/*
 * Tests the hex helpers: lower-case output, rejection of odd lengths and non-digits without
 * touching the output, the "-" form, and a round trip through every byte value.
 */
#include "standins/common/hex.h"

#include <gtest/gtest.h>

namespace standin {
namespace {

TEST(HexTest, WritesLowerCaseDigits) {
  const uint8_t bytes[] = {0x00, 0x0a, 0x7f, 0x80, 0xff};
  EXPECT_EQ(ToHex(bytes, sizeof bytes), "000a7f80ff");
  EXPECT_EQ(ToHex(nullptr, 0), "");
}

TEST(HexTest, ParsesHex) {
  // Starts non-empty so the failed parses can be seen to leave it as it was.
  std::vector<uint8_t> out = {9};
  EXPECT_FALSE(ParseHex("abc", &out));
  EXPECT_FALSE(ParseHex("zz", &out));
  EXPECT_EQ(out, std::vector<uint8_t>{9});
  EXPECT_TRUE(ParseHex("00Ff", &out));
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 255}));
  EXPECT_TRUE(ParseHex("-", &out));
  EXPECT_TRUE(out.empty());
}

TEST(HexTest, EveryByteSurvivesTheRoundTrip) {
  // Every value from 0 to 255 once.
  std::vector<uint8_t> all(256);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> back;
  ASSERT_TRUE(ParseHex(ToHex(all.data(), all.size()), &back));
  EXPECT_EQ(back, all);
}

}  // namespace
}  // namespace standin
