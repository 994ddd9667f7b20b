#pragma once
// PNG files written byte by byte (chunks, zlib, CRC) without libpng, so that the decoder is
// checked against files it did not produce itself.
#include <cstdint>
#include <vector>

namespace fixtures {

struct RawPng {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint8_t bitDepth = 8;
  std::uint8_t colorType = 2;              // as in the PNG header
  std::vector<std::uint8_t> pixels;        // rows as stored, without filter bytes
  std::vector<std::uint8_t> palette;       // PLTE, 3 bytes per entry
  std::vector<std::uint8_t> transparency;  // tRNS as stored
};

[[nodiscard]] std::vector<std::uint8_t> EncodePng(const RawPng& png);

// A w × h 8-bit RGBA picture whose pixel (x, y) is (x, y, x + y, 255 - x).
[[nodiscard]] std::vector<std::uint8_t> GradientPng(std::uint32_t width, std::uint32_t height);

}  // namespace fixtures
