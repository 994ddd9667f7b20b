// The form data that lays out the main window: any bytes.
#include <cstddef>
#include <cstdint>

#include "resources/form_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto form = resources::ParseFormData({data, size});
  if (form && !resources::ParseFormData(resources::SerializeFormData(*form))) __builtin_trap();
  return 0;
}
