// The chunk index a server sends beside a big file: any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/chunk_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto index = engine::DecodeChunkIndex(bytes);
  // What is read is exactly what was sent: it encodes back to the same bytes.
  if (index && engine::EncodeChunkIndex(*index) != bytes) __builtin_trap();
  return 0;
}
