/*
 * Assembles icon files from square pictures and shrinks a square picture to a smaller side.
 * BuildIconFile encodes the pictures first, then writes the header, the entries and the PNG data
 * in one pass each. ScaleDown averages blocks of source pixels and leaves its input unchanged.
 */
#include "resources/icon_file.h"

#include <stdexcept>

#include "platform/byte_reader.h"

namespace resources {

std::vector<std::uint8_t> BuildIconFile(const std::vector<platform::PngImage>& pictures) {
  // Every picture is encoded before the directory is written, because each entry needs the length
  // of its own file and the offset depends on the lengths before it.
  std::vector<std::vector<std::uint8_t>> files;
  for (const platform::PngImage& picture : pictures) {
    if (picture.Width() != picture.Height() || picture.Empty() || picture.Width() > kMaxIconSide)
      throw std::invalid_argument("an icon picture is square, 1 to 256 pixels wide");
    files.push_back(picture.SaveToMemory());
  }
  constexpr std::size_t kHeaderSize = 6, kEntrySize = 16;
  std::vector<std::uint8_t> out;
  platform::AppendLE<std::uint16_t>(out, 0);
  platform::AppendLE<std::uint16_t>(out, 1);
  platform::AppendLE(out, static_cast<std::uint16_t>(pictures.size()));
  // The first PNG follows the whole directory: with two pictures it starts at 6 + 2 * 16 = 38, and
  // the second at 38 plus the length of the first.
  std::size_t offset = kHeaderSize + kEntrySize * pictures.size();
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const auto side = static_cast<std::uint8_t>(pictures[i].Width() % 256);  // 256 is written 0
    out.push_back(side);
    out.push_back(side);
    out.push_back(0);
    out.push_back(0);
    platform::AppendLE<std::uint16_t>(out, 1);
    platform::AppendLE<std::uint16_t>(out, 32);
    platform::AppendLE(out, static_cast<std::uint32_t>(files[i].size()));
    platform::AppendLE(out, static_cast<std::uint32_t>(offset));
    offset += files[i].size();
  }
  for (const auto& file : files) platform::AppendBytes(out, file);
  return out;
}

platform::PngImage ScaleDown(const platform::PngImage& picture, std::uint32_t side) {
  const std::uint32_t from = picture.Width();
  if (picture.Height() != from || side == 0 || side > from)
    throw std::invalid_argument("scaling down needs a square picture at least as wide");
  platform::PngImage scaled(side, side);
  scaled.CreateAlpha();
  for (std::uint32_t y = 0; y < side; ++y) {
    // Source rows [y0, y1) and columns [x0, x1) fall into the pixel (x, y).
    const std::uint32_t y0 = y * from / side, y1 = (y + 1) * from / side;
    for (std::uint32_t x = 0; x < side; ++x) {
      const std::uint32_t x0 = x * from / side, x1 = (x + 1) * from / side;
      std::uint64_t colour[3] = {0, 0, 0}, alpha = 0;
      for (std::uint32_t sy = y0; sy < y1; ++sy) {
        const auto row = picture.Scanline(sy);
        const auto alphaRow = picture.AlphaScanline(sy);
        for (std::uint32_t sx = x0; sx < x1; ++sx) {
          const std::uint32_t a = alphaRow[sx];
          for (int c = 0; c < 3; ++c) colour[c] += std::uint64_t{row[3 * sx + c]} * a;
          alpha += a;
        }
      }
      const std::uint64_t count = std::uint64_t{y1 - y0} * (x1 - x0);
      // Adding half the divisor rounds to nearest. Red 200 at alpha 255 beside a clear pixel gives
      // (51000 + 127) / 255 = 200, undimmed, while the alpha becomes (255 + 1) / 2 = 128. A block
      // with no alpha at all has no weights to divide by and turns black.
      for (int c = 0; c < 3; ++c)
        scaled.Scanline(y)[3 * x + c] =
            alpha == 0 ? 0 : static_cast<std::uint8_t>((colour[c] + alpha / 2) / alpha);
      scaled.AlphaScanline(y)[x] = static_cast<std::uint8_t>((alpha + count / 2) / count);
    }
  }
  return scaled;
}

}  // namespace resources
