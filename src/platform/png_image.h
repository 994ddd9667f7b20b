#pragma once
// A decoded PNG picture as the skinned controls read it. Whatever the file's own format
// (palette, grey, 16-bit, interlaced), the pixels are kept as 8-bit colour rows in blue, green,
// red order (3 bytes a pixel) and one 8-bit alpha row per picture row; the header's colour
// type and the picture's transparency mode are kept beside them.
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// The colour type of the PNG header.
enum class PngColorType : std::uint8_t {
  kGray = 0,
  kRgb = 2,
  kPalette = 3,
  kGrayAlpha = 4,
  kRgbAlpha = 6,
};

// How the picture is transparent: not at all; by one colour or fully clear palette entries
// only; or by an alpha value per pixel (an alpha channel, or palette entries between 0 and
// 255).
enum class PngTransparency : std::uint8_t { kNone, kBit, kPartial };

class PngImage {
 public:
  // Pictures larger than this in either direction are refused.
  static constexpr std::uint32_t kMaxSide = 16384;

  PngImage() = default;
  // A picture of the given size, black and opaque, truecolour without transparency.
  PngImage(std::uint32_t width, std::uint32_t height);

  // Decodes one PNG file from the start of `bytes`; bytes behind its end chunk are ignored.
  // On success the previous picture is replaced; on failure it is kept and platform::Exception
  // carries the decoder's message.
  void LoadFromMemory(std::span<const std::uint8_t> bytes);
  // Encodes the picture as an 8-bit truecolour PNG (with alpha unless kNone).
  [[nodiscard]] std::vector<std::uint8_t> SaveToMemory() const;

  // The same size, kind and pixels.
  [[nodiscard]] bool operator==(const PngImage&) const = default;

  [[nodiscard]] bool Empty() const { return width_ == 0 || height_ == 0; }
  [[nodiscard]] std::uint32_t Width() const { return width_; }
  [[nodiscard]] std::uint32_t Height() const { return height_; }
  [[nodiscard]] PngColorType ColorType() const { return colorType_; }
  [[nodiscard]] PngTransparency TransparencyMode() const { return transparency_; }

  // Row y: 3 × Width bytes, blue, green, red.
  [[nodiscard]] std::span<std::uint8_t> Scanline(std::uint32_t y);
  [[nodiscard]] std::span<const std::uint8_t> Scanline(std::uint32_t y) const;
  // Row y: Width alpha bytes (255 for every pixel of a picture without transparency).
  [[nodiscard]] std::span<std::uint8_t> AlphaScanline(std::uint32_t y);
  [[nodiscard]] std::span<const std::uint8_t> AlphaScanline(std::uint32_t y) const;

  // Drops the transparency: alpha becomes 255, the colour stays as stored.
  void RemoveTransparency();
  // Gives the picture an alpha channel (kPartial, colour type kRgbAlpha); alpha is kept.
  void CreateAlpha();

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  PngColorType colorType_ = PngColorType::kRgb;
  PngTransparency transparency_ = PngTransparency::kNone;
  std::vector<std::uint8_t> colour_;  // height × width × 3
  std::vector<std::uint8_t> alpha_;   // height × width
};

}  // namespace platform
