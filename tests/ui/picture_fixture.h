#pragma once
// Pictures built pixel by pixel for the control tests.
#include <cstdint>
#include <functional>

#include "platform/png_image.h"
#include "ui/canvas.h"

namespace ui_fixtures {

struct Rgba {
  std::uint8_t r, g, b, a;
};

// A w × h picture with an alpha channel whose pixel (x, y) is colour(x, y).
inline platform::PngImage Picture(std::uint32_t w, std::uint32_t h,
                                  const std::function<Rgba(std::uint32_t, std::uint32_t)>& colour) {
  platform::PngImage image(w, h);
  image.CreateAlpha();
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgba c = colour(x, y);
      image.Scanline(y)[3 * x] = c.b;
      image.Scanline(y)[3 * x + 1] = c.g;
      image.Scanline(y)[3 * x + 2] = c.r;
      image.AlphaScanline(y)[x] = c.a;
    }
  return image;
}

inline platform::PngImage Solid(std::uint32_t w, std::uint32_t h, Rgba c) {
  return Picture(w, h, [c](std::uint32_t, std::uint32_t) { return c; });
}

inline ui::Pixel Opaque(Rgba c) {
  return ui::MakePixel(255, c.r, c.g, c.b);
}

}  // namespace ui_fixtures
