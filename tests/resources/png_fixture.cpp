/*
 * Encodes raw pixel rows as a PNG file using zlib alone. EncodePng checks the pixel count, puts a
 * filter byte before each row, compresses the result and writes the chunks in the order the format
 * asks for; GradientPng feeds it a computed picture. Unknown colour types and wrong pixel counts
 * throw std::invalid_argument.
 */
#include "png_fixture.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace fixtures {
namespace {

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, const char* type,
              const std::vector<std::uint8_t>& data) {
  PutU32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  // The checksum covers the chunk type and the data but not the length, which is why those two
  // were joined in `body`.
  PutU32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

std::size_t Channels(std::uint8_t colorType) {
  switch (colorType) {
    case 0:
    case 3:
      return 1;
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
  }
  throw std::invalid_argument("colour type");
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const RawPng& png) {
  // Rows are padded to whole bytes: two 1-bit grey pixels need (2 × 1 × 1 + 7) / 8 = 1 byte.
  const std::size_t rowBytes = (png.width * Channels(png.colorType) * png.bitDepth + 7) / 8;
  if (png.pixels.size() != rowBytes * png.height) throw std::invalid_argument("pixel count");
  std::vector<std::uint8_t> filtered;
  for (std::uint32_t y = 0; y < png.height; ++y) {
    filtered.push_back(0);  // filter type None
    filtered.insert(filtered.end(), png.pixels.begin() + y * rowBytes,
                    png.pixels.begin() + (y + 1) * rowBytes);
  }
  // `size` goes in as the room available and comes back as the bytes written, so the buffer has to
  // be cut to it afterwards.
  uLongf size = compressBound(static_cast<uLong>(filtered.size()));
  std::vector<std::uint8_t> compressed(size);
  if (compress(compressed.data(), &size, filtered.data(), static_cast<uLong>(filtered.size())) !=
      Z_OK)
    throw std::runtime_error("zlib");
  compressed.resize(size);

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  PutU32(header, png.width);
  PutU32(header, png.height);
  // The three zeros are the compression method, the filter method and no interlacing.
  header.insert(header.end(), {png.bitDepth, png.colorType, 0, 0, 0});
  PutChunk(out, "IHDR", header);
  if (!png.palette.empty()) PutChunk(out, "PLTE", png.palette);
  if (!png.transparency.empty()) PutChunk(out, "tRNS", png.transparency);
  PutChunk(out, "IDAT", compressed);
  PutChunk(out, "IEND", {});
  return out;
}

std::vector<std::uint8_t> GradientPng(std::uint32_t width, std::uint32_t height) {
  RawPng png{width, height, 8, 6};
  // Samples wrap at 256: pixel (200, 100) has 300 - 256 = 44 as its blue value.
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      png.pixels.insert(png.pixels.end(),
                        {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                         static_cast<std::uint8_t>(x + y), static_cast<std::uint8_t>(255 - x)});
  return EncodePng(png);
}

}  // namespace fixtures
