/*
 * Each case pairs a DPI and a screen size with the expected logical placement.
 */
#include "runner/placement.h"

#include <gtest/gtest.h>

namespace devozore {
namespace {

TEST(CentredPlacementTest, CentresTheWindowInLogicalUnits) {
  struct Case {
    const char* name;
    unsigned dpi;
    int32_t screen_width, screen_height;
    Placement expected;
  };
  // At 175 % the scale is 1.75: 720 / 1.75 = 411.4 and 480 / 1.75 = 274.3, which truncate to 411
  // and 274. A 481-pixel width gives (481 - 480) / 2 = 0 before any scaling.
  const Case cases[] = {
      {"100 %", 96, 1920, 1080, {720, 180, 480, 720}},
      {"150 %", 144, 1920, 1080, {480, 120, 320, 480}},
      {"175 % truncates", 168, 1920, 1080, {411, 102, 274, 411}},
      {"narrow screen", 96, 400, 1080, {-40, 180, 480, 720}},
      {"odd width halves towards zero", 96, 481, 721, {0, 0, 480, 720}},
      {"no DPI reported", 0, 1920, 1080, {720, 180, 480, 720}},
  };
  for (const Case& c : cases) {
    const Placement p =
        CentredPlacement(c.dpi, c.screen_width, c.screen_height);
    EXPECT_EQ(p.x, c.expected.x) << c.name;
    EXPECT_EQ(p.y, c.expected.y) << c.name;
    EXPECT_EQ(p.width, c.expected.width) << c.name;
    EXPECT_EQ(p.height, c.expected.height) << c.name;
  }
}

}  // namespace
}  // namespace devozore
