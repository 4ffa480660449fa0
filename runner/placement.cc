/*
 * Centres the fixed window size on the screen in physical pixels, then divides both origin and
 * size by the DPI scale, truncating each.
 */
#include "runner/placement.h"

#include "runner/win32_window.h"

namespace devozore {

Placement CentredPlacement(unsigned dpi, int32_t screen_width,
                           int32_t screen_height) {
  const double scale = ScaleForDpi(dpi);
  return Placement{
      static_cast<int32_t>(((screen_width - kWindowWidth) / 2) / scale),
      static_cast<int32_t>(((screen_height - kWindowHeight) / 2) / scale),
      static_cast<int32_t>(kWindowWidth / scale),
      static_cast<int32_t>(kWindowHeight / scale)};
}

}  // namespace devozore
