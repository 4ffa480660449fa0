#include "runner/placement.h"

namespace devozore {

Placement CentredPlacement(unsigned dpi, int32_t screen_width,
                           int32_t screen_height) {
  // A monitor that reports no DPI is taken at 100 %.
  const double scale = (dpi == 0 ? 96u : dpi) / 96.0;
  return Placement{
      static_cast<int32_t>(((screen_width - kWindowWidth) / 2) / scale),
      static_cast<int32_t>(((screen_height - kWindowHeight) / 2) / scale),
      static_cast<int32_t>(kWindowWidth / scale),
      static_cast<int32_t>(kWindowHeight / scale)};
}

}  // namespace devozore
