#pragma once
// The Windows icon file (.ico) that the Windows programs' resources carry: one picture per
// size, each stored as a PNG file, which Windows reads since Vista and windres copies as it is.
//
// Layout, all integers little-endian:
//   icon file := u16 0 | u16 1 (icon) | u16 n | n entries | n PNG files
//   entry     := u8 width | u8 height (0 for 256) | u8 0 (no palette) | u8 0 | u16 1 (planes)
//                | u16 32 (bits per pixel) | u32 PNG length | u32 PNG offset
#include <cstdint>
#include <vector>

#include "platform/png_image.h"

namespace resources {

// The largest side an icon picture may have.
inline constexpr std::uint32_t kMaxIconSide = 256;

// The icon file holding `pictures` in the given order. Throws std::invalid_argument for a
// picture that is not square or not 1 to kMaxIconSide pixels wide.
[[nodiscard]] std::vector<std::uint8_t> BuildIconFile(
    const std::vector<platform::PngImage>& pictures);

// `picture` (square, at least `side` pixels wide) scaled down to side × side, each pixel the
// mean of the pixels it covers, weighted by their alpha so that transparent pixels lend no
// colour to the edges. Throws std::invalid_argument otherwise.
[[nodiscard]] platform::PngImage ScaleDown(const platform::PngImage& picture, std::uint32_t side);

}  // namespace resources
