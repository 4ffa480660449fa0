// Where the main window goes: 480 x 720 physical pixels centred on the
// primary screen, expressed in the logical units that Win32Window::Create
// scales back by the monitor's DPI.
#ifndef RUNNER_PLACEMENT_H_
#define RUNNER_PLACEMENT_H_

#include <cstdint>

namespace devozore {

constexpr int32_t kWindowWidth = 480;
constexpr int32_t kWindowHeight = 720;

struct Placement {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// `dpi` of the primary monitor (96 is a scale of 1.0) and its screen size in
// physical pixels. The halving is integer division before the scaling; all
// results are truncated. A screen smaller than the window gives a negative
// origin, kept as it is. A `dpi` of 0 counts as 96.
Placement CentredPlacement(unsigned dpi, int32_t screen_width,
                           int32_t screen_height);

}  // namespace devozore

#endif  // RUNNER_PLACEMENT_H_
