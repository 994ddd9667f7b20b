/*
 * Checks the PNG decoder on files from the hand-written encoder, then saving and the removal of
 * transparency. Each decode case pairs a raw picture with the colour type, transparency mode, BGR
 * bytes and alpha bytes expected from it. Decoded rows hold three bytes per pixel, blue first,
 * with alpha in a separate row whatever the stored colour type. Further tests cover data after the
 * end chunk and broken files, which must leave the picture loaded before them in place.
 */
#include "platform/png_image.h"

#include <gtest/gtest.h>

#include "platform/exception.h"
#include "png_fixture.h"

namespace {

using platform::PngColorType;
using platform::PngImage;
using platform::PngTransparency;
using Bytes = std::vector<std::uint8_t>;

struct DecodeCase {
  const char* name;
  fixtures::RawPng png;
  PngColorType colorType;
  PngTransparency transparency;
  Bytes bgr;  // both pixels of the 2 × 1 picture
  Bytes alpha;
};

// GoogleTest finds this overload by argument lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class PngDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(PngDecode, KeepsHeaderAndGivesBgrRowsWithAlpha) {
  const DecodeCase& c = GetParam();
  PngImage image;
  image.LoadFromMemory(fixtures::EncodePng(c.png));
  EXPECT_EQ(image.Width(), 2u);
  EXPECT_EQ(image.Height(), 1u);
  EXPECT_EQ(image.ColorType(), c.colorType);
  EXPECT_EQ(image.TransparencyMode(), c.transparency);
  auto row = image.Scanline(0);
  auto alpha = image.AlphaScanline(0);
  EXPECT_EQ(Bytes(row.begin(), row.end()), c.bgr);
  EXPECT_EQ(Bytes(alpha.begin(), alpha.end()), c.alpha);
}

// Palette entries beyond the end of tRNS are opaque, so one tRNS byte leaves the second entry at
// 255. The mode is kBit when alpha is just 0 or 255, and kPartial with values between, such as
// 128. The grey key {0, 7} is one 16-bit sample, which clears the pixel of value 7. For 16-bit
// samples the high byte is kept: 0x12 0x34 becomes 0x12. In the 1-bit case 0x80 holds the bits 1
// and 0, which widen to 255 and 0.
INSTANTIATE_TEST_SUITE_P(
    ColourTypes, PngDecode,
    testing::Values(DecodeCase{"rgb",
                               {2, 1, 8, 2, {10, 20, 30, 40, 50, 60}},
                               PngColorType::kRgb,
                               PngTransparency::kNone,
                               {30, 20, 10, 60, 50, 40},
                               {255, 255}},
                    DecodeCase{"rgba",
                               {2, 1, 8, 6, {1, 2, 3, 0, 4, 5, 6, 128}},
                               PngColorType::kRgbAlpha,
                               PngTransparency::kPartial,
                               {3, 2, 1, 6, 5, 4},
                               {0, 128}},
                    DecodeCase{"palette_clear_entry",
                               {2, 1, 8, 3, {0, 1}, {255, 0, 0, 0, 255, 0}, {0}},
                               PngColorType::kPalette,
                               PngTransparency::kBit,
                               {0, 0, 255, 0, 255, 0},
                               {0, 255}},
                    DecodeCase{"palette_half_alpha",
                               {2, 1, 8, 3, {0, 1}, {255, 0, 0, 0, 255, 0}, {128}},
                               PngColorType::kPalette,
                               PngTransparency::kPartial,
                               {0, 0, 255, 0, 255, 0},
                               {128, 255}},
                    DecodeCase{"grey_colour_key",
                               {2, 1, 8, 0, {7, 200}, {}, {0, 7}},
                               PngColorType::kGray,
                               PngTransparency::kBit,
                               {7, 7, 7, 200, 200, 200},
                               {0, 255}},
                    DecodeCase{"grey_alpha",
                               {2, 1, 8, 4, {9, 100, 50, 255}},
                               PngColorType::kGrayAlpha,
                               PngTransparency::kPartial,
                               {9, 9, 9, 50, 50, 50},
                               {100, 255}},
                    DecodeCase{"rgb16",
                               {2, 1, 16, 2, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0, 0, 0, 0, 0, 1, 0}},
                               PngColorType::kRgb,
                               PngTransparency::kNone,
                               {0xFF, 0xAB, 0x12, 1, 0, 0},
                               {255, 255}},
                    DecodeCase{"grey1",
                               {2, 1, 1, 0, {0x80}},
                               PngColorType::kGray,
                               PngTransparency::kNone,
                               {255, 255, 255, 0, 0, 0},
                               {255, 255}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(PngImage, StopsAtTheEndChunkAndIgnoresWhatFollows) {
  Bytes bytes = fixtures::GradientPng(3, 2);
  bytes.insert(bytes.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  PngImage image;
  image.LoadFromMemory(bytes);
  EXPECT_EQ(image.Width(), 3u);
  EXPECT_EQ(image.Height(), 2u);
  // Pixel (2, 1) is RGBA (2, 1, 3, 253).
  EXPECT_EQ(image.Scanline(1)[6], 3);
  // Byte 3 × 2 + 2 = 8 is the red sample of pixel 2, byte 6 its blue one.
  EXPECT_EQ(image.Scanline(1)[8], 2);
  EXPECT_EQ(image.AlphaScanline(1)[2], 253);
}

TEST(PngImage, BrokenFilesThrowAndKeepThePreviousPicture) {
  const Bytes good = fixtures::GradientPng(4, 4);
  Bytes badCrc = good;
  // The signature takes 8 bytes, the chunk length and type 4 each and the IHDR data 13, so the
  // checksum starts at byte 29.
  badCrc[29] ^= 1;  // inside the IHDR checksum
  // One byte per grey pixel keeps the pixel count right, so the encoder accepts the picture and
  // the refusal has to come from the decoder.
  fixtures::RawPng huge{PngImage::kMaxSide + 1, 1, 8, 0, Bytes(PngImage::kMaxSide + 1, 0)};
  // The cut of 20 bytes takes the 12-byte end chunk, the 4-byte IDAT checksum and the last 4 bytes
  // of compressed data.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"not a png", Bytes(64, 'x')},
      {"signature only", Bytes(good.begin(), good.begin() + 8)},
      {"cut in the data", Bytes(good.begin(), good.begin() + static_cast<long>(good.size()) - 20)},
      {"bad header checksum", badCrc},
      {"too wide", fixtures::EncodePng(huge)},
  };
  for (const auto& [name, bytes] : cases) {
    PngImage image;
    image.LoadFromMemory(fixtures::GradientPng(1, 1));
    EXPECT_THROW(image.LoadFromMemory(bytes), platform::Exception) << name;
    EXPECT_EQ(image.Width(), 1u) << name;
    // The red sample of the 1×1 gradient is x = 0, so this checks that the old pixels are kept
    // along with the old size.
    EXPECT_EQ(image.Scanline(0)[2], 0) << name;
  }
}

TEST(PngImage, SavedPictureDecodesToTheSamePixels) {
  PngImage original;
  original.LoadFromMemory(fixtures::GradientPng(5, 3));
  PngImage copy;
  // Pixels are compared rather than file bytes, since two encoders may filter and compress the
  // same picture differently.
  copy.LoadFromMemory(original.SaveToMemory());
  EXPECT_EQ(copy.TransparencyMode(), PngTransparency::kPartial);
  for (std::uint32_t y = 0; y < 3; ++y) {
    EXPECT_TRUE(std::ranges::equal(copy.Scanline(y), original.Scanline(y)));
    EXPECT_TRUE(std::ranges::equal(copy.AlphaScanline(y), original.AlphaScanline(y)));
  }
}

TEST(PngImage, RemovingTransparencyKeepsTheStoredColour) {
  PngImage image;
  // The pixel is fully clear but has a colour, which must reappear unchanged once alpha is gone;
  // blue, 30, is the first byte of the decoded row.
  image.LoadFromMemory(fixtures::EncodePng({1, 1, 8, 6, {10, 20, 30, 0}}));
  image.RemoveTransparency();
  EXPECT_EQ(image.TransparencyMode(), PngTransparency::kNone);
  EXPECT_EQ(image.AlphaScanline(0)[0], 255);
  EXPECT_EQ(image.Scanline(0)[0], 30);
  PngImage reloaded;
  reloaded.LoadFromMemory(image.SaveToMemory());
  // The file was RGBA at first, so kRgb here shows that saving writes no alpha channel after the
  // removal.
  EXPECT_EQ(reloaded.ColorType(), PngColorType::kRgb);
}

}  // namespace
