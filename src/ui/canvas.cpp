/*
 * Draws in software on one array of pixels stored row by row. The rectangle operations first cut
 * their target to the canvas and then loop over what remains; Index and BlendPixel check nothing
 * and rely on that. PNG pixels that keep their alpha pass through ImagePixel, which turns them
 * into the canvas's premultiplied form before they are stored or blended.
 */
#include "ui/canvas.h"

namespace ui {

TCanvas::TCanvas(int width, int height, Pixel fill) {
  Resize(width, height, fill);
}

void TCanvas::Resize(int width, int height, Pixel fill) {
  // Negative sizes become zero, and the product below is taken in size_t so that a large canvas
  // does not overflow int.
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill);
}

void TCanvas::Fill(const TRect& rect, Pixel p) {
  const TRect r = rect.Intersect({0, 0, width_, height_});
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) pixels_[Index(x, y)] = p;
}

void TCanvas::Copy(const TCanvas& source, int x, int y) {
  const TRect r =
      TRect{x, y, x + source.width_, y + source.height_}.Intersect({0, 0, width_, height_});
  // Subtracting the unclipped x and y keeps the source aligned when the target is cut: with x =
  // -5, column 0 here reads source column 5.
  for (int row = r.top; row < r.bottom; ++row)
    for (int col = r.left; col < r.right; ++col)
      pixels_[Index(col, row)] = source.At(col - x, row - y);
}

void TCanvas::CopyRect(const TCanvas& source, const TRect& rect) {
  const TRect r =
      rect.Intersect({0, 0, std::min(width_, source.width_), std::min(height_, source.height_)});
  if (r.Empty()) return;
  for (int row = r.top; row < r.bottom; ++row)
    std::copy_n(source.pixels_.data() + source.Index(r.left, row), r.Width(),
                pixels_.data() + Index(r.left, row));
}

void TCanvas::BlendPixel(int x, int y, Pixel s) {
  const std::uint32_t a = AlphaOf(s);
  if (a == 255) {
    pixels_[Index(x, y)] = s;
    return;
  }
  // Only an all-zero pixel changes nothing. With alpha 0 and some colour left, the sum below still
  // adds that colour.
  if (a == 0 && (s & 0xffffff) == 0) return;
  const Pixel d = pixels_[Index(x, y)];
  const std::uint32_t keep = 255 - a;
  auto mix = [keep](std::uint32_t sc, std::uint32_t dc) {
    // Source over destination for premultiplied colour: 0x80800000 over 0xff0000ff keeps 127/255
    // of the destination and gives 0xff80007f. The cap stops a source whose colour exceeds its
    // alpha from wrapping round in eight bits.
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, sc + (dc * keep + 127) / 255));
  };
  pixels_[Index(x, y)] = MakePixel(mix(a, AlphaOf(d)), mix(RedOf(s), RedOf(d)),
                                   mix(GreenOf(s), GreenOf(d)), mix(BlueOf(s), BlueOf(d)));
}

void TCanvas::Blend(const TCanvas& source, int x, int y) {
  const TRect r =
      TRect{x, y, x + source.width_, y + source.height_}.Intersect({0, 0, width_, height_});
  for (int row = r.top; row < r.bottom; ++row)
    for (int col = r.left; col < r.right; ++col) BlendPixel(col, row, source.At(col - x, row - y));
}

Pixel ImagePixel(const platform::PngImage& image, std::uint32_t x, std::uint32_t y) {
  const auto colour = image.Scanline(y);
  const std::uint8_t a = image.AlphaScanline(y)[x];
  const std::size_t at = std::size_t{3} * x;
  // The colour rows hold three bytes a pixel in the order blue, green, red; alpha comes from a row
  // of its own.
  const std::uint8_t b = colour[at], g = colour[at + 1], r = colour[at + 2];
  return MakePixel(a, Premultiply(r, a), Premultiply(g, a), Premultiply(b, a));
}

void TCanvas::DrawImage(const platform::PngImage& image, int x, int y, bool blend, bool skipWhite) {
  const int w = static_cast<int>(image.Width()), h = static_cast<int>(image.Height());
  const TRect r = TRect{x, y, x + w, y + h}.Intersect({0, 0, width_, height_});
  for (int row = r.top; row < r.bottom; ++row) {
    const auto colour = image.Scanline(static_cast<std::uint32_t>(row - y));
    for (int col = r.left; col < r.right; ++col) {
      const auto sx = static_cast<std::uint32_t>(col - x);
      const std::size_t at = std::size_t{3} * sx;
      // The key is tested on the stored colour, before premultiplying, so a white pixel is skipped
      // whatever its alpha.
      if (skipWhite && colour[at] == 255 && colour[at + 1] == 255 && colour[at + 2] == 255)
        continue;
      const Pixel p = ImagePixel(image, sx, static_cast<std::uint32_t>(row - y));
      if (blend)
        BlendPixel(col, row, p);
      else
        pixels_[Index(col, row)] = p;
    }
  }
}

void TCanvas::CopyImageRect(const platform::PngImage& image, const TRect& rect) {
  const TRect r =
      rect.Intersect({0, 0, width_, height_})
          .Intersect({0, 0, static_cast<int>(image.Width()), static_cast<int>(image.Height())});
  for (int row = r.top; row < r.bottom; ++row) {
    const auto colour = image.Scanline(static_cast<std::uint32_t>(row));
    for (int col = r.left; col < r.right; ++col) {
      const std::size_t at = std::size_t{3} * static_cast<std::size_t>(col);
      // The picture's alpha is ignored, so the colour needs no premultiplying.
      pixels_[Index(col, row)] = MakePixel(255, colour[at + 2], colour[at + 1], colour[at]);
    }
  }
}

void TCanvas::DrawImageScaled(const platform::PngImage& image, const TRect& rect) {
  // An empty target would make the divisions below divide by zero.
  if (image.Empty() || rect.Empty()) return;
  const TRect r = rect.Intersect({0, 0, width_, height_});
  const std::int64_t w = rect.Width(), h = rect.Height();
  for (int row = r.top; row < r.bottom; ++row) {
    // Scaling counts from the uncut rectangle, so clipping does not shift the picture. For an
    // image 10 high in a rectangle 25 high, row 12 reads source row 4 and row 24 reads row 9, the
    // last.
    const auto sy = static_cast<std::uint32_t>((row - rect.top) * std::int64_t{image.Height()} / h);
    for (int col = r.left; col < r.right; ++col) {
      const auto sx =
          static_cast<std::uint32_t>((col - rect.left) * std::int64_t{image.Width()} / w);
      BlendPixel(col, row, ImagePixel(image, sx, sy));
    }
  }
}

}  // namespace ui
