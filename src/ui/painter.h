#pragma once
// A small anti-aliased painter for the skin's pictures, those skin-builder draws at build time
// and the message boxes the window draws when it shows one: shapes given by signed distance
// (negative inside), coverage from the distance over one pixel, layers composited "over" in
// floating point.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/png_image.h"
#include "ui/canvas.h"

namespace skin {

struct Colour {
  float r = 0, g = 0, b = 0, a = 1;
};
[[nodiscard]] Colour Hex(unsigned rgb, float a = 1);
[[nodiscard]] Colour Mix(Colour x, Colour y, float t);
[[nodiscard]] float Smooth(float edge0, float edge1, float x);

// Distances for shapes centred or placed in pixel coordinates (pixel centres at +0.5).
[[nodiscard]] float RoundRect(float x, float y, float left, float top, float right, float bottom,
                              float radius);
[[nodiscard]] float Circle(float x, float y, float cx, float cy, float radius);
[[nodiscard]] float Segment(float x, float y, float ax, float ay, float bx, float by);

class Painter {
 public:
  Painter(int width, int height);
  // Fills where distance(x, y) < 0 with colour(x, y), anti-aliased over one pixel.
  void Fill(const std::function<float(float, float)>& distance,
            const std::function<Colour(float, float)>& colour);
  // Lays a colour with its own alpha everywhere (glows, shadows).
  void Wash(const std::function<Colour(float, float)>& colour);
  // Draws a rendered text picture (premultiplied) at (x, y).
  void Text(const ui::TCanvas& text, float x, float y);
  [[nodiscard]] platform::PngImage Picture() const;
  [[nodiscard]] int Width() const { return width_; }
  [[nodiscard]] int Height() const { return height_; }

 private:
  void Over(int x, int y, Colour c);
  int width_, height_;
  std::vector<Colour> pixels_;  // premultiplied
};

}  // namespace skin
