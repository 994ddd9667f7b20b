// The Windows icon file: entries that point at PNG files of the stated sizes, and small
// sizes scaled down without dark edges from transparent pixels.
#include "resources/icon_file.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/byte_reader.h"
#include "png_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

platform::PngImage Gradient(std::uint32_t side) {
  platform::PngImage picture;
  picture.LoadFromMemory(fixtures::GradientPng(side, side));
  return picture;
}

TEST(IconFile, EveryEntryPointsAtAPngOfItsSize) {
  const std::vector<std::uint32_t> sides = {256, 48, 16};
  std::vector<platform::PngImage> pictures;
  for (std::uint32_t side : sides) pictures.push_back(Gradient(side));
  const Bytes icon = resources::BuildIconFile(pictures);

  platform::ByteReader header(icon);
  EXPECT_EQ(header.ReadLE<std::uint16_t>(), 0);
  EXPECT_EQ(header.ReadLE<std::uint16_t>(), 1);
  ASSERT_EQ(header.ReadLE<std::uint16_t>(), sides.size());
  std::size_t expectedOffset = 6 + 16 * sides.size();
  for (std::uint32_t side : sides) {
    SCOPED_TRACE(side);
    EXPECT_EQ(header.ReadLE<std::uint8_t>(), side % 256);
    EXPECT_EQ(header.ReadLE<std::uint8_t>(), side % 256);
    EXPECT_EQ(header.ReadLE<std::uint16_t>(), 0);  // no palette, reserved
    EXPECT_EQ(header.ReadLE<std::uint16_t>(), 1);
    EXPECT_EQ(header.ReadLE<std::uint16_t>(), 32);
    const std::uint32_t length = *header.ReadLE<std::uint32_t>();
    const std::uint32_t offset = *header.ReadLE<std::uint32_t>();
    EXPECT_EQ(offset, expectedOffset);
    ASSERT_LE(std::size_t{offset} + length, icon.size());
    platform::PngImage stored;
    stored.LoadFromMemory(std::span(icon).subspan(offset, length));
    EXPECT_EQ(stored.Width(), side);
    EXPECT_EQ(stored.Height(), side);
    expectedOffset += length;
  }
  EXPECT_EQ(expectedOffset, icon.size());

  EXPECT_THROW((void)resources::BuildIconFile({platform::PngImage(4, 3)}), std::invalid_argument);
  EXPECT_THROW((void)resources::BuildIconFile({platform::PngImage(257, 257)}),
               std::invalid_argument);
}

TEST(IconFile, ScalingDownWeighsColourByAlpha) {
  // A 4 × 4 picture: its top left quarter opaque red, the rest clear black.
  platform::PngImage picture(4, 4);
  picture.CreateAlpha();
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) {
      const bool red = x < 2 && y < 2;
      picture.Scanline(y)[3 * x + 2] = red ? 255 : 0;
      picture.AlphaScanline(y)[x] = red ? 255 : 0;
    }
  const platform::PngImage half = resources::ScaleDown(picture, 2);
  EXPECT_EQ(half.Scanline(0)[2], 255);
  EXPECT_EQ(half.AlphaScanline(0)[0], 255);
  EXPECT_EQ(half.AlphaScanline(1)[1], 0);
  // One pixel: a quarter covered, all of its colour still red rather than a dark red.
  const platform::PngImage one = resources::ScaleDown(picture, 1);
  EXPECT_EQ(one.Scanline(0)[2], 255);
  EXPECT_EQ(one.AlphaScanline(0)[0], 64);

  EXPECT_THROW((void)resources::ScaleDown(picture, 5), std::invalid_argument);
  EXPECT_THROW((void)resources::ScaleDown(picture, 0), std::invalid_argument);
}

}  // namespace
