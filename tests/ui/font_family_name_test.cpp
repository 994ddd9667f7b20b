// The family name GDI selects a carried font by, read from the font file itself.
#include "ui/font_family_name.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

TEST(FontFamilyName, ComesFromTheFontFileAndNothingFromOtherBytes) {
  const std::string caladea =
      testing_support::ReadFile("/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf");
  const std::string naskh =
      testing_support::ReadFile("/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf");
  ASSERT_FALSE(caladea.empty());
  ASSERT_FALSE(naskh.empty());
  // A collection whose first font is Caladea: its header, then the font moved behind it.
  std::string collection = std::string("ttcf\x00\x01\x00\x00\x00\x00\x00\x01", 12);
  collection += std::string("\x00\x00\x00\x10", 4) + caladea;
  // Offsets inside the font are relative to the file: shift them by the header's 16 bytes.
  const std::string shifted = [&] {
    std::string font = collection;
    const std::size_t tables =
        (static_cast<unsigned char>(font[16 + 4]) << 8) | static_cast<unsigned char>(font[16 + 5]);
    for (std::size_t t = 0; t < tables; ++t) {
      const std::size_t at = 16 + 12 + t * 16 + 8;
      std::uint32_t offset = 0;
      for (int i = 0; i < 4; ++i) offset = (offset << 8) | static_cast<unsigned char>(font[at + i]);
      offset += 16;
      for (int i = 3; i >= 0; --i) {
        font[at + i] = static_cast<char>(offset & 0xFF);
        offset >>= 8;
      }
    }
    return font;
  }();
  const struct {
    const char* name;
    std::string bytes;
    std::string family;
  } cases[] = {
      {"Caladea (the program's font under the name Cambria)", caladea, "Caladea"},
      {"the carried Arabic font", naskh, "Noto Naskh Arabic"},
      {"the first font of a collection", shifted, "Caladea"},
      {"a font cut after its table directory", caladea.substr(0, 300), ""},
      {"a font cut inside its table directory", caladea.substr(0, 40), ""},
      {"no font", "not a font at all, but long enough to have a table directory", ""},
      {"nothing", "", ""},
  };
  for (const auto& row : cases)
    EXPECT_EQ(ui::FontFamilyName(Bytes(row.bytes)), row.family) << row.name;
}

}  // namespace
