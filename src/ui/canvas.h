#pragma once
// TCanvas: an off-screen picture of 32-bit pixels, 0xAARRGGBB with premultiplied colour, into
// which the controls draw. The window presents it in one copy. Every drawing call clips to the
// canvas.
#include <cstdint>
#include <vector>

#include "platform/png_image.h"
#include "ui/geometry.h"

namespace ui {

using Pixel = std::uint32_t;

[[nodiscard]] constexpr Pixel MakePixel(std::uint8_t a, std::uint8_t r, std::uint8_t g,
                                        std::uint8_t b) {
  return (Pixel{a} << 24) | (Pixel{r} << 16) | (Pixel{g} << 8) | Pixel{b};
}
[[nodiscard]] constexpr std::uint8_t AlphaOf(Pixel p) {
  return p >> 24;
}
[[nodiscard]] constexpr std::uint8_t RedOf(Pixel p) {
  return (p >> 16) & 0xff;
}
[[nodiscard]] constexpr std::uint8_t GreenOf(Pixel p) {
  return (p >> 8) & 0xff;
}
[[nodiscard]] constexpr std::uint8_t BlueOf(Pixel p) {
  return p & 0xff;
}

// c · a / 255 rounded to the nearest integer.
[[nodiscard]] constexpr std::uint8_t Premultiply(std::uint8_t c, std::uint8_t a) {
  return static_cast<std::uint8_t>((c * a + 127) / 255);
}

class TCanvas {
 public:
  TCanvas() = default;
  TCanvas(int width, int height, Pixel fill = 0);

  // New size; the content becomes `fill`.
  void Resize(int width, int height, Pixel fill = 0);
  [[nodiscard]] int Width() const { return width_; }
  [[nodiscard]] int Height() const { return height_; }
  [[nodiscard]] Pixel At(int x, int y) const { return pixels_[Index(x, y)]; }
  void Set(int x, int y, Pixel p) { pixels_[Index(x, y)] = p; }
  [[nodiscard]] const std::vector<Pixel>& Pixels() const { return pixels_; }

  void Fill(const TRect& rect, Pixel p);
  // Copies the pixels of `source` (premultiplied, alpha kept) at (x, y), replacing what is there.
  void Copy(const TCanvas& source, int x, int y);
  // Copies the `rect` part of a canvas of the same size into the same place here.
  void CopyRect(const TCanvas& source, const TRect& rect);
  // Draws `source` over this canvas at (x, y) with its transparency.
  void Blend(const TCanvas& source, int x, int y);
  // Draws a PNG picture at (x, y): with its transparency when `blend`, else replacing the
  // pixels (alpha included). `skipWhite` leaves pure white pixels out (a colour key).
  void DrawImage(const platform::PngImage& image, int x, int y, bool blend, bool skipWhite = false);
  // Copies `source` rectangle `rect` of `image` opaquely into the same rectangle here.
  void CopyImageRect(const platform::PngImage& image, const TRect& rect);
  // Draws `image` scaled (nearest pixel) into `rect` with its transparency.
  void DrawImageScaled(const platform::PngImage& image, const TRect& rect);

 private:
  [[nodiscard]] std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x);
  }
  void BlendPixel(int x, int y, Pixel source);

  int width_ = 0;
  int height_ = 0;
  std::vector<Pixel> pixels_;
};

// The premultiplied pixel of a PNG picture at (x, y).
[[nodiscard]] Pixel ImagePixel(const platform::PngImage& image, std::uint32_t x, std::uint32_t y);

}  // namespace ui
