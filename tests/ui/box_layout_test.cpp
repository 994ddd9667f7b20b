// The message box's layout without a window or a font: how its text wraps and where its parts
// go, measured by a rule of the test's own, every character 7 px wide.
#include "ui/box_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kCharacter = 7;

// Counts the bytes that do not continue a UTF-8 character (those not of the form 10xxxxxx).
// "Région" has 7 bytes but 6 characters; counting bytes would make accented and Arabic letters
// twice as wide and move the expected breaks.
int Characters(const std::string& text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// "Error" measures 5 × 7 = 35 px. Widths simply add up, so the expected breaks can be worked out
// by counting characters.
const ui::MeasureLine kMeasure = [](const std::string& line) {
  return kCharacter * Characters(line);
};

// Drops width and direction, so that a case can list its lines as plain strings.
std::vector<std::string> Texts(const std::vector<ui::WrappedLine>& lines) {
  std::vector<std::string> texts;
  for (const ui::WrappedLine& line : lines) texts.push_back(line.text);
  return texts;
}

TEST(BoxLayout, TextWrapsAtSpacesKeepsLineFeedsAndCutsWordsWiderThanALine) {
  struct Case {
    const char* name;
    std::string text;
    int columns;  // the line's width in characters
    std::vector<std::string> lines;
  };
  // In the fox case "the quick" takes 9 of 10 columns and " brown" would make it 15, so the line
  // ends there. A line may be filled exactly: "one  two" takes all 8. "data\" ends a line because
  // "Région" would make 11 of 10, while breaking after "a/" would leave only 2 of 10 used, so that
  // word is cut at the full width instead.
  const Case cases[] = {
      {"a short text is one line", "Error", 20, {"Error"}},
      {"a paragraph breaks at spaces, which go",
       "the quick brown fox jumps over the lazy dog",
       10,
       {"the quick", "brown fox", "jumps over", "the lazy", "dog"}},
      {"line feeds end lines, an empty paragraph is an empty line",
       "FILE IN USE!\n\nPlease close the game first",
       12,
       {"FILE IN USE!", "", "Please close", "the game", "first"}},
      {"a text ending in a line feed ends with an empty line", "done\n", 12, {"done", ""}},
      {"a path wider than a line breaks after its folders",
       "Invalid path: data/music/ambient/night.pak",
       12,
       {"Invalid", "path:", "data/music/", "ambient/", "night.pak"}},
      {"backslash folders, letters of two bytes",
       "data\\Région Nord\\world.pak",
       10,
       {"data\\", "Région", "Nord\\", "world.pak"}},
      {"a word without folders is cut where the line is full",
       "abcdefghijklmnopqrstuvwxyz",
       10,
       {"abcdefghij", "klmnopqrst", "uvwxyz"}},
      {"a folder early in the line is not worth a short line",
       "a/bcdefghijklmnop",
       10,
       {"a/bcdefghi", "jklmnop"}},
      {"spaces inside a line stay, spaces at a break go",
       "one  two   three",
       8,
       {"one  two", "three"}},
      {"a paragraph's leading spaces stay", "  indented", 20, {"  indented"}},
      {"Arabic breaks at its spaces too",
       "التحديث قيد التشغيل بالفعل!",
       12,
       {"التحديث قيد", "التشغيل", "بالفعل!"}},
      {"an empty text has no lines", "", 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit of 20 lines is more than these cases need, so no ellipsis appears.
    const auto lines = ui::WrapText(c.text, c.columns * kCharacter, kMeasure, 20);
    EXPECT_EQ(Texts(lines), c.lines);
    for (const ui::WrappedLine& line : lines) {
      EXPECT_LE(line.width, c.columns * kCharacter) << line.text;
      // The width must be that of the text as returned, without the spaces dropped at its break.
      EXPECT_EQ(line.width, kMeasure(line.text)) << line.text;
    }
  }
}

TEST(BoxLayout, EachLineReadsInItsParagraphsOrder) {
  // The first letter with a direction decides; digits and punctuation have none.
  const auto lines = ui::WrapText("التحديث قيد التشغيل\nDownloading تحميل\n123 - تحميل\n...",
                                  40 * kCharacter, kMeasure, 20);
  // Stops the test before the lines are indexed.
  ASSERT_EQ(lines.size(), 4u);
  // The second line contains Arabic but begins with a Latin letter. The third skips "123 - "
  // before an Arabic letter decides, and the fourth has no letter at all and falls back to left to
  // right.
  EXPECT_TRUE(lines[0].rightToLeft);
  EXPECT_FALSE(lines[1].rightToLeft);
  EXPECT_TRUE(lines[2].rightToLeft);
  EXPECT_FALSE(lines[3].rightToLeft);
}

TEST(BoxLayout, ATextOfTooManyLinesEndsWithAnEllipsisAndIsNotMeasuredBeyond) {
  // A server's reply of 100 KB without a space: twenty lines at most, and no line is measured
  // that could not fit, whatever the text's length.
  std::size_t longest = 0;
  // Measures as kMeasure does and notes the longest string it was handed, in bytes.
  const ui::MeasureLine recording = [&longest](const std::string& line) {
    longest = std::max(longest, line.size());
    return kMeasure(line);
  };
  const auto lines = ui::WrapText(std::string(100'000, 'x'), 10 * kCharacter, recording, 20);
  ASSERT_EQ(lines.size(), 20u);
  // Uncut, the text would fill 10,000 lines. Index 18 is the last to carry text, and the ellipsis
  // takes the place of the twentieth line instead of being added after it.
  EXPECT_EQ(lines[18].text, std::string(10, 'x'));
  EXPECT_EQ(lines[19].text, "…");
  EXPECT_LE(longest, 10u * kCharacter + 1);

  // Five lines against a limit of 3 lose the third to the ellipsis, while exactly three lines, in
  // the next check, stay whole.
  EXPECT_EQ(Texts(ui::WrapText("a\nb\nc\nd\ne", 70, kMeasure, 3)),
            (std::vector<std::string>{"a", "b", "…"}));
  EXPECT_EQ(Texts(ui::WrapText("a\nb\nc", 70, kMeasure, 3)),
            (std::vector<std::string>{"a", "b", "c"}));
}

TEST(BoxLayout, ThePanelHoldsItsWidestPartAndThePartsDoNotOverlap) {
  const ui::BoxMetrics m;
  const ui::BoxFonts fonts{kMeasure, kMeasure, 20};
  const std::string paragraph =
      "Your game is running or file is being used by a different application. Please close the "
      "game first and try again!";
  const int iconColumn = m.iconSize + m.iconGap;
  // The panel's upper bound: a padding on each side, the icon with its gap, and the full wrapping
  // width.
  const int widestPanel = 2 * m.padding + iconColumn + m.wrapWidth;
  struct Case {
    const char* name;
    std::string caption, text;
    bool icon;
    int panelWidth;
    std::size_t lines;
  };
  // The paragraph's longest line is "different application. Please close the game first and", 54
  // characters or 378 px, and the panel shrinks to it from the full wrapping width. The paragraph
  // makes 3 lines; the heading and the empty line before it make 5. The caption of 50 characters
  // needs 350 px and widens the panel, while that of 200 would need 1400 and is cut.
  const Case cases[] = {
      {"a short box is as wide as the least panel", "Error", "No form data.", true, m.minPanelWidth,
       1},
      {"a long text fills the wrapping width", "26", "FILE IN USE!\n\n" + paragraph, true,
       widestPanel - (m.wrapWidth - 54 * kCharacter), 5},
      {"without an icon the text takes its column", "", paragraph, false,
       2 * m.padding + 54 * kCharacter, 3},
      {"a caption wider than the text widens the panel", std::string(50, 'c'), "x", true,
       2 * m.padding + 50 * kCharacter, 1},
      {"a caption wider than the widest panel is cut", std::string(200, 'c'), "x", true,
       widestPanel, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ui::BoxLayout box = ui::LayOutBox(c.caption, c.text, c.icon, fonts);
    EXPECT_EQ(box.panel.Width(), c.panelWidth);
    EXPECT_EQ(box.lines.size(), c.lines);
    // The window is the panel with the shadow's margin on every side.
    EXPECT_EQ(box.panel,
              (ui::TRect{m.shadow, m.shadow, box.width - m.shadow, box.height - m.shadow}));
    // Header at the top, footer at the bottom, the button centred in the footer.
    EXPECT_EQ(box.header.top, box.panel.top);
    EXPECT_EQ(box.footer.bottom, box.panel.bottom);
    // Either the icon or the text may start higher, depending on which is taller; the higher of
    // the two has to sit one padding below the header.
    const int bodyTop = box.icon.Empty() ? box.text.top : std::min(box.text.top, box.icon.top);
    EXPECT_EQ(bodyTop, box.header.bottom + m.padding);
    // Intersecting with the footer leaves the button unchanged only if it lies wholly inside.
    EXPECT_EQ(box.button.Intersect(box.footer), box.button);
    // The space left and right of the button may differ by 1 px when the total to share is odd.
    EXPECT_LE(std::abs((box.button.left - box.panel.left) - (box.panel.right - box.button.right)),
              1);
    // The caption fits its header, the lines their column, beside the icon when there is one.
    EXPECT_LE(kMeasure(box.caption), box.panel.Width() - 2 * m.padding) << box.caption;
    // A caption is shorter than the one given exactly when it ends with an ellipsis. Sizes are in
    // bytes and the ellipsis itself takes three, so a cut has to drop more than that to show.
    EXPECT_EQ(box.caption.size() < c.caption.size(), box.caption.ends_with("…")) << box.caption;
    EXPECT_EQ(box.icon.Empty(), !c.icon);
    EXPECT_EQ(box.text.left, box.panel.left + m.padding + (c.icon ? iconColumn : 0));
    EXPECT_EQ(box.text.Height(), static_cast<int>(box.lines.size()) * fonts.lineHeight);
    // Not an equality, because an icon taller than the text also pushes the footer down.
    EXPECT_LE(box.text.bottom + m.padding, box.footer.top);
    for (const ui::WrappedLine& line : box.lines) EXPECT_LE(line.width, box.text.Width());
  }
}

TEST(BoxLayout, AOneLineTextStandsBesideTheMiddleOfTheIconALongerOneGrowsTheBox) {
  const ui::BoxMetrics m;
  const ui::BoxFonts fonts{kMeasure, kMeasure, 17};
  const ui::BoxLayout one = ui::LayOutBox("Error", "one", true, fonts);
  // The sums of top and bottom are twice the middles, which avoids halves; the 1 allows for a line
  // height and an icon size that differ by an odd number.
  EXPECT_LE(std::abs((one.text.top + one.text.bottom) - (one.icon.top + one.icon.bottom)), 1);
  const ui::BoxLayout two = ui::LayOutBox("Error", "one\ntwo", true, fonts);
  EXPECT_EQ(two.height, one.height) << "two lines are lower than the icon";
  const ui::BoxLayout five = ui::LayOutBox("Error", "1\n2\n3\n4\n5", true, fonts);
  // One line leaves the icon to set the body's height. Five lines take 5 × 17 = 85 px, so the box
  // grows by what they need beyond the icon's size.
  EXPECT_EQ(five.height, one.height + 5 * fonts.lineHeight - m.iconSize);
  // Once the text is the taller of the two it is no longer centred on the icon, and both start at
  // the same height.
  EXPECT_EQ(five.text.top, five.icon.top);
}

}  // namespace
