// PNG decoding: any bytes as a picture.
#include <cstddef>
#include <cstdint>

#include "platform/exception.h"
#include "platform/png_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::PngImage image;
  try {
    image.LoadFromMemory({data, size});
  } catch (const platform::Exception&) {
    return 0;
  }
  // A decoded picture encodes and decodes to the same size.
  platform::PngImage again;
  again.LoadFromMemory(image.SaveToMemory());
  if (again.Width() != image.Width() || again.Height() != image.Height()) __builtin_trap();
  return 0;
}
