// The manifest reader with its path checks: any bytes from the server.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/manifest.h"
#include "fuzz_support.h"
#include "platform/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::SetUpOnce();
  std::vector<engine::File> entries;
  engine::File self;
  try {
    if (engine::ParseManifest(std::string(reinterpret_cast<const char*>(data), size), entries,
                              self)) {
      // Whatever was read must name files inside the folder.
      for (const engine::File& entry : entries)
        if (!engine::IsPathInsideFolder(entry.path) || entry.size <= 0) __builtin_trap();
      if (!self.path.empty() && !engine::IsPathInsideFolder(self.path)) __builtin_trap();
    }
  } catch (const platform::Exception&) {
    // Invalid self hash or time stamp: the run shows it.
  }
  return 0;
}
