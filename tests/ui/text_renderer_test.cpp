// The labels' text renderer with the program's fonts: the line follows the label's reading
// order, and every character comes from a font that has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/sdl/sdl_text.h"

namespace {

std::vector<std::uint8_t> ReadFont(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The ink of every column, top to bottom: the same glyphs give the same profile wherever
// the line places them vertically.
std::vector<int> Columns(const ui::TCanvas& line) {
  std::vector<int> ink(static_cast<std::size_t>(line.Width()), 0);
  for (int x = 0; x < line.Width(); ++x)
    for (int y = 0; y < line.Height(); ++y)
      ink[static_cast<std::size_t>(x)] += ui::AlphaOf(line.At(x, y));
  return ink;
}

// Where `part`'s columns appear in `line`'s, or -1.
int Find(const std::vector<int>& line, const std::vector<int>& part) {
  const auto at = std::search(line.begin(), line.end(), part.begin(), part.end());
  return at == line.end() ? -1 : static_cast<int>(at - line.begin());
}

class TextRendererTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(renderer_.RegisterFont(
        "Caladea", ReadFont("/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf")));
    ASSERT_TRUE(renderer_.LoadFallback(
        {}, ReadFont("/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf")));
  }
  ui::TextStyle Style(bool rightToLeft) const { return {"Caladea", 16, 0xffffff, rightToLeft}; }
  ui::sdl::SdlTextRenderer renderer_;
};

TEST_F(TextRendererTest, AMixedLineFollowsTheLabelsReadingOrder) {
  const std::string word = "تحميل";
  for (const bool rightToLeft : {false, true}) {
    SCOPED_TRACE(rightToLeft ? "right to left" : "left to right");
    const std::vector<int> alone = Columns(renderer_.Render(Style(rightToLeft), word));
    const std::vector<int> line =
        Columns(renderer_.Render(Style(rightToLeft), word + " data\\music.pak"));
    ASSERT_FALSE(alone.empty());
    ASSERT_GT(line.size(), alone.size());
    // The Arabic word starts a left-to-right line and ends a right-to-left one.
    const int expected = rightToLeft ? static_cast<int>(line.size() - alone.size()) : 0;
    EXPECT_EQ(Find(line, alone), expected);
  }
}

TEST_F(TextRendererTest, EveryCharacterComesFromAFontThatHasIt) {
  // The Arabic font has no "%" and no Latin letters: they come from the label's font, also
  // inside a right-to-left run, instead of the Arabic font's empty box.
  const std::vector<int> percent = Columns(renderer_.Render(Style(false), "%"));
  const std::vector<int> latin = Columns(renderer_.Render(Style(false), "pak"));
  for (const bool rightToLeft : {false, true}) {
    SCOPED_TRACE(rightToLeft ? "right to left" : "left to right");
    const std::vector<int> line =
        Columns(renderer_.Render(Style(rightToLeft), "تحميل %sdata\\music.pak"));
    EXPECT_GE(Find(line, percent), 0);
    EXPECT_GE(Find(line, latin), 0);
  }
}

}  // namespace
