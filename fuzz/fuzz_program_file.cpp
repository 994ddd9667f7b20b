// A program file with its appended resource bundle: any bytes, as a damaged or hostile file.
#include <cstddef>
#include <cstdint>

#include "platform/resource_bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::ByteView file(data, size);
  const platform::ProgramFile split = platform::SplitProgramFile(file);
  if (split.state == platform::BundleLocation::State::kFound) {
    // What was read writes back to the same bundle.
    const platform::Bytes joined = platform::JoinProgramFile(split.program, split.bundle);
    const platform::ProgramFile again = platform::SplitProgramFile(joined);
    if (again.state != platform::BundleLocation::State::kFound) __builtin_trap();
  }
  return 0;
}
