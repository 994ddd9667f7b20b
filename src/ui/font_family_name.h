#pragma once
// The family name a font file gives itself (its "name" table, name 1), which is what GDI
// selects a font by: the program carries its fonts under resource names of its own
// ("CAMBRIA" holding another family), so the name must come from the file.
#include <cstdint>
#include <span>
#include <string>

namespace ui {

// The family name in UTF-8, from the Windows (UTF-16BE) record, US English first, else the
// Macintosh Roman one; the first font of a collection. "" for bytes that are no TrueType or
// OpenType font or carry no family name.
[[nodiscard]] std::string FontFamilyName(std::span<const std::uint8_t> font);

}  // namespace ui
