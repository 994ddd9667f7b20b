// The manifest reader with its path checks: any bytes from the server.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/manifest.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::SetUpOnce();
  // The reader throws nothing: an exception here ends the fuzzer as a finding.
  const engine::ManifestResult read =
      engine::ParseManifest(std::string(reinterpret_cast<const char*>(data), size));
  if (read) {
    // Whatever was read must name files inside the folder.
    for (const engine::File& entry : read.entries)
      if (!engine::IsPathInsideFolder(entry.path) || !engine::IsValidEntrySize(entry.size))
        __builtin_trap();
    if (!read.self.path.empty() && !engine::IsPathInsideFolder(read.self.path)) __builtin_trap();
  } else if (!read.entries.empty() || read.self != engine::File()) {
    __builtin_trap();  // a refused manifest hands nothing on
  }
  return 0;
}
