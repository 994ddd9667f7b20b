// The batch list travels bzip2-compressed: whatever the list holds comes back unchanged.
#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/transfer.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::SetUpOnce();
  const std::string list(reinterpret_cast<const char*>(data), size);
  std::string compressed = engine::CompressFileList(list);
  // One byte more than the list: the buffer is never empty, even for empty input, and output one
  // byte too long still fits and shows up in length.
  std::string back(size + 1, '\0');
  // Goes in as the room in back and comes out as the bytes written.
  auto length = static_cast<unsigned>(back.size());
  if (BZ2_bzBuffToBuffDecompress(back.data(), &length, compressed.data(),
                                 static_cast<unsigned>(compressed.size()), 0, 0) != BZ_OK ||
      back.compare(0, length, list) != 0 || length != size)
    __builtin_trap();
  return 0;
}
