/*
 * Rasterises small pictures in software: shapes arrive as distance functions, become per-pixel
 * coverage and are composited into one floating-point buffer. The distance helpers are pure
 * functions suited to the callbacks given to Fill. Fill, Wash and Text all end in Over, which
 * takes straight colours and stores premultiplied ones; Picture divides the alpha out again. Later
 * calls cover earlier ones, so call order is layer order.
 */
#include "ui/painter.h"

#include <algorithm>

namespace skin {

Colour Hex(unsigned rgb, float a) {
  return {((rgb >> 16) & 0xff) / 255.f, ((rgb >> 8) & 0xff) / 255.f, (rgb & 0xff) / 255.f, a};
}

// Clamping t makes values outside 0 to 1 return an end colour instead of extrapolating.
Colour Mix(Colour x, Colour y, float t) {
  t = std::clamp(t, 0.f, 1.f);
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
          x.a + (y.a - x.a) * t};
}

// The edges must differ, since their difference is the divisor. Reversed edges give a falling
// ramp: Smooth(4, 0, 1) has t = 0.75 and returns about 0.84.
float Smooth(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.f, 1.f);
  return t * t * (3 - 2 * t);
}

// Measures to a box shrunk by the radius, then subtracts the radius, which rounds the corners. For
// a box from 0 to 10 with radius 2, the point (10, 5) has qx = 2 and qy = -3, so the result is 0:
// on the edge.
float RoundRect(float x, float y, float l, float t, float r, float b, float radius) {
  const float cx = (l + r) / 2, cy = (t + b) / 2;
  const float hx = (r - l) / 2 - radius, hy = (b - t) / 2 - radius;
  const float qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
  return std::hypot(std::max(qx, 0.f), std::max(qy, 0.f)) + std::min(std::max(qx, qy), 0.f) -
         radius;
}

float Circle(float x, float y, float cx, float cy, float radius) {
  return std::hypot(x - cx, y - cy) - radius;
}

float Segment(float x, float y, float ax, float ay, float bx, float by) {
  const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  // Clamping h keeps the nearest point between the two ends, which must not coincide because the
  // squared length divides here.
  const float h = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.f, 1.f);
  return std::hypot(px - dx * h, py - dy * h);
}

Painter::Painter(int width, int height)
    : width_(width),
      height_(height),
      pixels_(static_cast<std::size_t>(width) * height, Colour{0, 0, 0, 0}) {}

// No bounds check: callers must pass coordinates inside the picture.
void Painter::Over(int x, int y, Colour c) {
  Colour& d = pixels_[static_cast<std::size_t>(y) * width_ + x];
  const float keep = 1 - c.a;
  d = {c.r * c.a + d.r * keep, c.g * c.a + d.g * keep, c.b * c.a + d.b * keep, c.a + d.a * keep};
}

void Painter::Fill(const std::function<float(float, float)>& distance,
                   const std::function<Colour(float, float)>& colour) {
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      // An edge through the pixel's centre covers half of it; from half a pixel inside, coverage
      // is full.
      const float coverage = std::clamp(0.5f - distance(px, py), 0.f, 1.f);
      if (coverage <= 0) continue;
      Colour c = colour(px, py);
      c.a *= coverage;
      Over(x, y, c);
    }
}

void Painter::Wash(const std::function<Colour(float, float)>& colour) {
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const Colour c = colour(x + 0.5f, y + 0.5f);
      if (c.a > 0) Over(x, y, c);
    }
}

void Painter::Text(const ui::TCanvas& text, float x0, float y0) {
  const int ox = static_cast<int>(std::lround(x0)), oy = static_cast<int>(std::lround(y0));
  for (int y = 0; y < text.Height(); ++y)
    for (int x = 0; x < text.Width(); ++x) {
      const int tx = ox + x, ty = oy + y;
      if (tx < 0 || ty < 0 || tx >= width_ || ty >= height_) continue;
      const ui::Pixel p = text.At(x, y);
      const float a = ui::AlphaOf(p) / 255.f;
      // Skipping clear pixels also keeps the division by alpha below from dividing by zero.
      if (a <= 0) continue;
      Over(tx, ty,
           {ui::RedOf(p) / 255.f / a, ui::GreenOf(p) / 255.f / a, ui::BlueOf(p) / 255.f / a, a});
    }
}

platform::PngImage Painter::Picture() const {
  platform::PngImage image(static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_));
  image.CreateAlpha();
  auto byte = [](float v) {
    // Pure white is the controls' colour key: never produce it.
    return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.f), 0L, 254L));
  };
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const Colour& c = pixels_[static_cast<std::size_t>(y) * width_ + x];
      const float a = std::clamp(c.a, 0.f, 1.f);
      const auto row = image.Scanline(static_cast<std::uint32_t>(y));
      const std::size_t at = std::size_t{3} * static_cast<std::size_t>(x);
      // Colour bytes go in blue, green, red order.
      row[at] = byte(a > 0 ? c.b / a : 0);
      row[at + 1] = byte(a > 0 ? c.g / a : 0);
      row[at + 2] = byte(a > 0 ? c.r / a : 0);
      image.AlphaScanline(static_cast<std::uint32_t>(y))[x] =
          static_cast<std::uint8_t>(std::lround(a * 255.f));
    }
  return image;
}

}  // namespace skin
