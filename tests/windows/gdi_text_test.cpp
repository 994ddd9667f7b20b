// GDI text with the program's own fonts, run under Wine: fonts registered from memory by the
// name the labels use, damaged bytes refused, lines drawn with straight transparency in the
// label's colour.
#include "ui/win32/gdi_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// The build machine's fonts, through Wine's drive Z:.
std::vector<std::uint8_t> Read(const char* path) {
  std::ifstream in(std::string("Z:") + path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
const char* const kCaladea = "/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf";
const char* const kNaskh = "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf";

TEST(GdiText, OnlyFontsThatDrawTextRegister) {
  const std::vector<std::uint8_t> caladea = Read(kCaladea);
  ASSERT_FALSE(caladea.empty());
  std::vector<std::uint8_t> damaged = caladea;
  damaged.resize(damaged.size() / 2);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool registers;
  } cases[] = {
      {"a TrueType font under another name", caladea, true},
      {"a font without Latin glyphs", Read(kNaskh), true},
      {"half a font", damaged, false},
      {"no font", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}, false},
      {"nothing", {}, false},
  };
  for (const auto& row : cases) {
    ui::win32::GdiTextRenderer renderer;
    EXPECT_EQ(renderer.RegisterFont("Cambria", row.bytes), row.registers) << row.name;
  }
}

TEST(GdiText, ALineHasStraightTransparencyInTheLabelsColour) {
  ui::win32::GdiTextRenderer renderer;
  ASSERT_TRUE(renderer.RegisterFont("Cambria", Read(kCaladea)));
  const ui::TextStyle style{"Cambria", 13, 0xCCC3A8, false};
  const ui::TCanvas line = renderer.Render(style, "Download complete");
  ASSERT_GT(line.Width(), 60);
  ASSERT_GE(line.Height(), 13);
  int opaque = 0, clear = 0;
  for (int y = 0; y < line.Height(); ++y)
    for (int x = 0; x < line.Width(); ++x) {
      const ui::Pixel p = line.At(x, y);
      const int a = ui::AlphaOf(p);
      // Premultiplied: no channel above the alpha, and the label's colour scaled by it.
      ASSERT_LE(ui::RedOf(p), a);
      EXPECT_NEAR(ui::RedOf(p), 0xCC * a / 255, 1);
      EXPECT_NEAR(ui::BlueOf(p), 0xA8 * a / 255, 1);
      opaque += a == 255;
      clear += a == 0;
    }
  EXPECT_GT(opaque, 20) << "glyph cores are fully covered";
  EXPECT_GT(clear, line.Width() * line.Height() / 2) << "around the glyphs is transparent";
  // A face the program does not carry takes its first font.
  ui::TextStyle other = style;
  other.face = "Garamond";
  EXPECT_EQ(renderer.Render(other, "Download complete").Pixels(), line.Pixels());
}

TEST(GdiText, GlyphsTheFaceLacksComeFromTheCarriedFallback) {
  ui::win32::GdiTextRenderer renderer;
  ASSERT_TRUE(renderer.RegisterFont("Cambria", Read(kCaladea)));
  const ui::TextStyle style{"Cambria", 16, 0xFFFFFF, true};
  const std::string arabic = "\xd8\xaa\xd8\xad\xd9\x85\xd9\x8a\xd9\x84";  // "تحميل"
  const ui::TCanvas without = renderer.Render(style, arabic);
  ASSERT_TRUE(renderer.UseFallback(Read(kNaskh)));
  const ui::TCanvas with = renderer.Render(style, arabic);
  ASSERT_GT(with.Width(), 10);
  EXPECT_NE(with.Pixels(), without.Pixels()) << "the fallback was not used";
}

}  // namespace
