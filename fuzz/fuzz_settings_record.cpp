// The scrambled settings record inside a program file: any bytes.
#include <cstddef>
#include <cstdint>

#include "resources/settings_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto record = resources::ParseSettingsRecord({data, size});
  if (record) {
    // A record that reads back builds to bytes that read the same.
    const auto rebuilt = resources::ParseSettingsRecord(resources::BuildSettingsRecord(*record));
    if (!rebuilt || rebuilt->texts != record->texts) __builtin_trap();
  }
  return 0;
}
