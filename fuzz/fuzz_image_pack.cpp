// The scrambled image pack and every picture in it: any bytes.
#include <cstddef>
#include <cstdint>

#include "platform/exception.h"
#include "platform/png_image.h"
#include "resources/image_pack_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto pack = resources::RestorePack({data, size});
  if (!pack) return 0;
  for (const resources::PackEntry& entry : pack->index) {
    if (entry.Offset >= pack->body.size()) __builtin_trap();  // a restored index stays inside
    platform::PngImage image;
    try {
      image.LoadFromMemory(std::span(pack->body).subspan(entry.Offset));
    } catch (const platform::Exception&) {
    }
  }
  return 0;
}
