/*
 * Turns PNG bytes into separate colour and alpha planes and back, with libpng doing the coding.
 * Loading goes through Decode, which has libpng deliver four-byte BGRA rows, and then splits these
 * into the planes; saving interleaves the planes again and hands the rows to Encode. The callbacks
 * reach the caller's state structs through libpng's error and io pointers. A libpng error jumps
 * back into Decode or Encode, which return false, and their callers then throw the stored message
 * as an Exception.
 */
#include "platform/png_image.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/exception.h"

namespace platform {
namespace {

// 64 M pixels: a quarter of a GiB decoded, far above any skin picture.
constexpr std::uint64_t kMaxPixels = 64ull << 20;

// position never passes size, because OnRead checks before it advances; the subtraction there
// relies on this.
struct ReadSource {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
};

// A fixed buffer, so that storing a message allocates nothing and leaves nothing to destroy when
// the jump skips frames. Longer messages are cut to 255 characters.
struct ErrorState {
  char message[256] = "";
};

// libpng reports failures through these callbacks and a long jump back to the setjmp point,
// so they keep to plain data and never throw.
void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<ReadSource*>(png_get_io_ptr(png));
  // Compares with what is left instead of adding to position, which could overflow. With 10 bytes
  // left, a request for 12 ends in png_error, which does not return.
  if (count > source->size - source->position) png_error(png, "Unexpected end of PNG data");
  std::memcpy(out, source->data + source->position, count);
  source->position += count;
}

struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PngColorType colorType = PngColorType::kRgb;
  PngTransparency transparency = PngTransparency::kNone;
  std::vector<std::uint8_t> bgra;
  std::vector<png_bytep> rows;
};

// Judges by the header's colour type, before the expansion to alpha is set up. Outside a palette,
// tRNS names one clear colour, hence kBit. Palette alphas 0, 255 give kBit, while 0, 128 give
// kPartial; entries beyond count are opaque and need no look.
PngTransparency TransparencyOf(png_structp png, png_infop info, int colorType) {
  if (colorType & PNG_COLOR_MASK_ALPHA) return PngTransparency::kPartial;
  if (!png_get_valid(png, info, PNG_INFO_tRNS)) return PngTransparency::kNone;
  if (colorType != PNG_COLOR_TYPE_PALETTE) return PngTransparency::kBit;
  png_bytep alpha = nullptr;
  int count = 0;
  png_color_16p colour = nullptr;
  png_get_tRNS(png, info, &alpha, &count, &colour);
  for (int i = 0; i < count; ++i)
    if (alpha[i] != 0 && alpha[i] != 255) return PngTransparency::kPartial;
  return PngTransparency::kBit;
}

// Only plain locals live in this frame: a long jump from libpng lands on its setjmp.
bool Decode(png_structp png, png_infop info, ErrorState& error, Decoded& out) {
  // Set before the first libpng call here that can fail. The vectors being filled belong to
  // LoadFromMemory's Decoded, so a jump leaves them to be freed there.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, PngImage::kMaxSide, PngImage::kMaxSide);
  png_set_chunk_malloc_max(png, 16u << 20);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  // Both sides can be within kMaxSide and the product still too large: 16384 × 16384 is 256 M
  // pixels, four times the limit. Checked before the pixel buffer is allocated.
  if (std::uint64_t{width} * height > kMaxPixels) {
    std::snprintf(error.message, sizeof error.message, "PNG image too large");
    return false;
  }
  out.width = width;
  out.height = height;
  out.colorType = static_cast<PngColorType>(colorType);
  out.transparency = TransparencyOf(png, info, colorType);

  png_set_expand(png);  // palette and low-depth grey to 8-bit, tRNS to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  // png_set_expand already makes alpha out of tRNS, so opaque filler is added just where neither a
  // channel nor tRNS supplies the fourth byte.
  if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // png_read_image writes this many bytes into each row, so anything but four bytes a pixel would
  // not fit the rows laid out below.
  if (png_get_rowbytes(png, info) != std::size_t{width} * 4) {
    std::snprintf(error.message, sizeof error.message, "Unsupported PNG format");
    return false;
  }

  out.bgra.resize(std::size_t{width} * height * 4);
  out.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    out.rows[y] = out.bgra.data() + std::size_t{y} * width * 4;
  png_read_image(png, out.rows.data());
  // Reads on to the end chunk, so a file cut off after its pixel data still fails.
  png_read_end(png, nullptr);
  return true;
}

struct WriteSink {
  std::vector<std::uint8_t>* out = nullptr;
  bool failed = false;
};

void OnWrite(png_structp png, png_bytep data, png_size_t count) {
  auto* sink = static_cast<WriteSink*>(png_get_io_ptr(png));
  // Growing the vector can throw, and an exception must not unwind through libpng's C frames.
  try {
    sink->out->insert(sink->out->end(), data, data + count);
  } catch (...) {
    sink->failed = true;
    png_error(png, "Out of memory");
  }
}

// Nothing is buffered, but the function must exist: given null, libpng would use its default
// flush, which takes the io pointer for a FILE.
void OnFlush(png_structp) {}

bool Encode(png_structp png, png_infop info, std::uint32_t width, std::uint32_t height, bool alpha,
            png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

PngImage::PngImage(std::uint32_t width, std::uint32_t height)
    : width_(width),
      height_(height),
      colour_(std::size_t{width} * height * 3, 0),
      alpha_(std::size_t{width} * height, 255) {}

void PngImage::LoadFromMemory(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
    throw Exception("Invalid PNG signature");

  // libpng keeps pointers to error and source, so both must outlive png.
  ErrorState error;
  ReadSource source{bytes.data(), bytes.size(), 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
  if (!png) throw Exception("Out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw Exception("Out of memory");
  }
  png_set_read_fn(png, &source, OnRead);

  Decoded decoded;
  bool ok = false;
  // Decode's vectors can throw when they grow, and no destructor owns png, so it is released here
  // before the exception goes on.
  try {
    ok = Decode(png, info, error, decoded);
  } catch (...) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) throw Exception(std::string("PNG: ") + error.message);

  const std::size_t pixels = std::size_t{decoded.width} * decoded.height;
  std::vector<std::uint8_t> colour(pixels * 3);
  std::vector<std::uint8_t> alpha(pixels);
  // Pixel 5 lies in bytes 20 to 23 of bgra: the first three go to colour bytes 15 to 17, the last
  // to alpha[5].
  for (std::size_t i = 0; i < pixels; ++i) {
    std::memcpy(&colour[i * 3], &decoded.bgra[i * 4], 3);
    alpha[i] = decoded.bgra[i * 4 + 3];
  }
  // Everything that can throw is done by now, so an earlier failure leaves the old picture whole.
  width_ = decoded.width;
  height_ = decoded.height;
  colorType_ = decoded.colorType;
  transparency_ = decoded.transparency;
  colour_ = std::move(colour);
  alpha_ = std::move(alpha);
}

// The transparency mode, not the alpha bytes, decides on three or four channels. A kBit picture is
// written with a full alpha channel, so loading it again gives kPartial.
std::vector<std::uint8_t> PngImage::SaveToMemory() const {
  if (Empty()) throw Exception("Cannot save an empty PNG image");
  const bool withAlpha = transparency_ != PngTransparency::kNone;
  const std::size_t channels = withAlpha ? 4 : 3;
  std::vector<std::uint8_t> pixels(std::size_t{width_} * height_ * channels);
  std::vector<png_bytep> rows(height_);
  for (std::uint32_t y = 0; y < height_; ++y) {
    rows[y] = pixels.data() + std::size_t{y} * width_ * channels;
    for (std::uint32_t x = 0; x < width_; ++x) {
      const std::size_t i = std::size_t{y} * width_ + x;
      std::memcpy(rows[y] + x * channels, &colour_[i * 3], 3);
      if (withAlpha) rows[y][x * channels + 3] = alpha_[i];
    }
  }

  std::vector<std::uint8_t> out;
  WriteSink sink{&out};
  ErrorState error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
  if (!png) throw Exception("Out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw Exception("Out of memory");
  }
  png_set_write_fn(png, &sink, OnWrite, OnFlush);
  const bool ok = Encode(png, info, width_, height_, withAlpha, rows.data());
  png_destroy_write_struct(&png, &info);
  if (!ok) throw Exception(std::string("PNG: ") + error.message);
  return out;
}

// y must be below Height(), as subspan checks nothing. At width 10, row 2 is bytes 60 to 89.
std::span<std::uint8_t> PngImage::Scanline(std::uint32_t y) {
  return std::span(colour_).subspan(std::size_t{y} * width_ * 3, std::size_t{width_} * 3);
}

std::span<const std::uint8_t> PngImage::Scanline(std::uint32_t y) const {
  return std::span(colour_).subspan(std::size_t{y} * width_ * 3, std::size_t{width_} * 3);
}

// Writing here does not change the transparency mode: while it is kNone, SaveToMemory leaves these
// bytes out until CreateAlpha is called.
std::span<std::uint8_t> PngImage::AlphaScanline(std::uint32_t y) {
  return std::span(alpha_).subspan(std::size_t{y} * width_, width_);
}

std::span<const std::uint8_t> PngImage::AlphaScanline(std::uint32_t y) const {
  return std::span(alpha_).subspan(std::size_t{y} * width_, width_);
}

void PngImage::RemoveTransparency() {
  std::fill(alpha_.begin(), alpha_.end(), std::uint8_t{255});
  transparency_ = PngTransparency::kNone;
  if (colorType_ == PngColorType::kRgbAlpha) colorType_ = PngColorType::kRgb;
  if (colorType_ == PngColorType::kGrayAlpha) colorType_ = PngColorType::kGray;
}

void PngImage::CreateAlpha() {
  transparency_ = PngTransparency::kPartial;
  colorType_ = PngColorType::kRgbAlpha;
}

}  // namespace platform
