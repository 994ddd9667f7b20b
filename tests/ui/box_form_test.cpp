// The skinned message box as a form, with the program's fonts and no window: what a press
// does where, the button's looks, the icons' colours and the reading order of its lines.
#include "ui/box_form.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/sdl/sdl_text.h"

namespace {

using platform::BoxIcon;
using ui::HitResult;
using ui::MouseButton;

// A file that cannot be opened gives an empty vector and no error of its own.
std::vector<std::uint8_t> ReadFont(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Rgb {
  int r, g, b;
};

// Reads the canvas as it was last composed, so a caller that changes the form's state composes
// again first.
Rgb At(const ui::TForm& form, int x, int y) {
  const ui::Pixel p = form.Canvas().At(x, y);
  return {ui::RedOf(p), ui::GreenOf(p), ui::BlueOf(p)};
}

class BoxFormTest : public testing::Test {
 protected:
  void SetUp() override {
    // The fonts the updater carries, under its face name.
    ASSERT_TRUE(renderer_.RegisterFont(
        "Cambria", ReadFont("/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf")));
    ASSERT_TRUE(renderer_.LoadFallback(
        {}, ReadFont("/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf")));
  }
  // The click callback holds `this`, so a form must not be clicked after its fixture is gone. The
  // form is composed once here to give the pixel checks something to read; it may be null, which
  // the tests assert against before using it.
  ui::BoxForm Build(const std::string& caption, const std::string& text, BoxIcon icon) {
    ui::BoxForm built =
        ui::BuildBoxForm({caption, text, icon}, renderer_, "Cambria", [this] { ++clicks_; });
    if (built.form) (void)built.form->Compose();
    return built;
  }
  ui::sdl::SdlTextRenderer renderer_;
  int clicks_ = 0;
};

TEST_F(BoxFormTest, WithoutAFontThereIsNoBox) {
  // SetUp filled only the fixture's own renderer. This one knows no "Cambria", and the builder has
  // to answer with a null form instead of a box without text.
  ui::sdl::SdlTextRenderer empty;
  EXPECT_EQ(
      ui::BuildBoxForm({"Error", "No form data.", BoxIcon::kError}, empty, "Cambria", [] {}).form,
      nullptr);
}

TEST_F(BoxFormTest, TheButtonClicksThePanelDragsTheCornersAreNotThere) {
  const ui::BoxForm box =
      Build("Unable to download...", "http://127.0.0.1:1/files.xml", BoxIcon::kError);
  ASSERT_NE(box.form, nullptr);
  ui::TForm& form = *box.form;
  const ui::BoxLayout& l = box.layout;
  EXPECT_EQ(form.Caption(), "Unable to download...");
  EXPECT_EQ(form.Width(), l.width);
  const int buttonX = (l.button.left + l.button.right) / 2,
            buttonY = (l.button.top + l.button.bottom) / 2;
  struct Case {
    const char* name;
    int x, y;
    HitResult hit;
  };
  // The footer's point lies at the button's own height, 10 px to its left, so only the horizontal
  // position separates kDrag from kControl there.
  const Case cases[] = {
      {"the button", buttonX, buttonY, HitResult::kControl},
      {"the header", l.header.left + 60, l.header.top + 10, HitResult::kDrag},
      {"the text", l.text.left + 5, l.text.top + 5, HitResult::kDrag},
      {"the footer beside the button", l.button.left - 10, buttonY, HitResult::kDrag},
      {"the window's corner, outside the shadow", 0, 0, HitResult::kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(form.HitTest(c.x, c.y), c.hit);
  }

  // A press on the panel drags and clicks nothing; a press and release on the button clicks
  // once; a press on the button released off it does not.
  EXPECT_TRUE(form.MouseDown(l.text.left + 5, l.text.top + 5, MouseButton::kLeft));
  form.MouseUp(l.text.left + 5, l.text.top + 5, MouseButton::kLeft);
  EXPECT_EQ(clicks_, 0);
  // MouseDown answers true when the press starts a drag and false when the button takes it.
  EXPECT_FALSE(form.MouseDown(buttonX, buttonY, MouseButton::kLeft));
  form.MouseUp(buttonX, buttonY, MouseButton::kLeft);
  EXPECT_EQ(clicks_, 1);
  (void)form.MouseDown(buttonX, buttonY, MouseButton::kLeft);
  // The press began on the button but ends on the text, so the count stays at the 1 left by the
  // pair before.
  form.MouseUp(l.text.left + 5, l.text.top + 5, MouseButton::kLeft);
  EXPECT_EQ(clicks_, 1);
}

TEST_F(BoxFormTest, TheButtonLooksDifferentUpOverAndDown) {
  const ui::BoxForm box = Build("Error", "No settings. Please use Tavrosk.exe", BoxIcon::kError);
  ASSERT_NE(box.form, nullptr);
  ui::TForm& form = *box.form;
  const ui::TRect& b = box.layout.button;
  // The plate's inside, off its label.
  const int x = b.left + 8, y = b.top + b.Height() / 2;
  // Composes before each reading, so that the colour belongs to the button's present state and not
  // to the one drawn before.
  const auto look = [&] {
    (void)form.Compose();
    return At(form, x, y);
  };
  // The order matters: the first look is taken before the pointer has entered the button, the
  // second after a move without a press, the third while the button is held.
  const Rgb up = look();
  form.MouseMove(x, y);
  const Rgb over = look();
  (void)form.MouseDown(x, y, MouseButton::kLeft);
  const Rgb down = look();
  const auto same = [](Rgb p, Rgb q) { return p.r == q.r && p.g == q.g && p.b == q.b; };
  // All three pairs are compared, because up differing from over and over from down would still
  // allow up and down to be equal.
  EXPECT_FALSE(same(up, over));
  EXPECT_FALSE(same(over, down));
  EXPECT_FALSE(same(up, down));
  // The sum of the channels stands for brightness, which has to rise under the pointer.
  EXPECT_GT(over.r + over.g + over.b, up.r + up.g + up.b) << "hovered, the plate lights up";
}

TEST_F(BoxFormTest, EachIconIsDrawnInItsColourBesideTheText) {
  // The tests ask for a dominant channel by a margin, not for exact colours, so shading inside a
  // glyph does not matter. For example (200, 60, 50) counts as red, since 200 is above both 120
  // and 110. The panel's dark leaves blue a little more room, up to 79 against 59 for the others.
  const auto red = [](Rgb p) { return p.r > p.g + 60 && p.r > p.b + 60; };
  const auto gold = [](Rgb p) { return p.r > 170 && p.g > 110 && p.b < p.g - 40; };
  const auto blue = [](Rgb p) { return p.b > p.r + 40 && p.b > 100; };
  const auto dark = [](Rgb p) { return p.r < 60 && p.g < 60 && p.b < 80; };
  struct Case {
    const char* name;
    BoxIcon icon;
    bool (*colour)(Rgb);
  };
  // The plus sign turns each lambda into the plain function pointer that Case holds, which works
  // only while the lambda captures nothing.
  const Case cases[] = {
      {"error: a red disc", BoxIcon::kError, +red},
      {"warning: a gold triangle", BoxIcon::kWarning, +gold},
      {"information: a blue disc", BoxIcon::kInformation, +blue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ui::BoxForm box = Build("Warning", "Too long: \"...\"", c.icon);
    ASSERT_NE(box.form, nullptr);
    const ui::TRect& i = box.layout.icon;
    // Stops here when there is no icon, since the point below is worked out from its rectangle.
    ASSERT_FALSE(i.Empty());
    // Inside the glyph's body, off its symbol (cross, "!", "i").
    const Rgb p = At(*box.form, (i.left + i.right) / 2 - 6, (i.top + i.bottom) / 2 + 10);
    EXPECT_TRUE(c.colour(p)) << p.r << "," << p.g << "," << p.b;
    EXPECT_EQ(box.layout.text.left, i.right + ui::BoxMetrics{}.iconGap);
  }
  const ui::BoxForm plain = Build("26", "/home/player/game/data/music.pak", BoxIcon::kNone);
  ASSERT_NE(plain.form, nullptr);
  EXPECT_TRUE(plain.layout.icon.Empty());
  // Without an icon its column is given up as well: the text starts one padding from the panel's
  // edge, with neither the icon's size nor its gap added.
  EXPECT_EQ(plain.layout.text.left, plain.layout.panel.left + ui::BoxMetrics{}.padding);
  const Rgb p = At(*plain.form, plain.layout.panel.left + 12, plain.layout.text.top + 4);
  EXPECT_TRUE(dark(p)) << "no icon: the panel" << p.r << "," << p.g << "," << p.b;
}

TEST_F(BoxFormTest, ArabicLinesEndAtTheColumnsRightLatinLinesStartAtItsLeft) {
  const ui::BoxForm box =
      Build("Error", "التحديث قيد التشغيل بالفعل!\nPlease wait.", BoxIcon::kError);
  ASSERT_NE(box.form, nullptr);
  const ui::BoxLayout& l = box.layout;
  // Has to stop the test on a mismatch, because the line positions and lines[0] below rely on both
  // lines being there.
  ASSERT_EQ(l.lines.size(), 2u);
  // Where each line's ink lies across the text column.
  const auto inkSpan = [&](std::size_t line) {
    // The span starts out crossed, so a line with no ink returns the column's right edge as first
    // and a point left of the column as last. Either value fails the edge checks below, so a blank
    // line cannot pass.
    int first = l.text.right, last = l.text.left - 1;
    // Line n covers the rows from n to n + 1 line heights below the text's top. The scan reaches 4
    // px past both sides of the column to catch ink that spills over, and a red value above 120
    // counts as ink, the text being light on a dark panel.
    for (int y = l.text.top + static_cast<int>(line) * l.lineHeight;
         y < l.text.top + static_cast<int>(line + 1) * l.lineHeight; ++y)
      for (int x = l.text.left - 4; x < l.text.right + 4; ++x)
        if (At(*box.form, x, y).r > 120) {
          first = std::min(first, x);
          last = std::max(last, x);
        }
    return std::pair(first, last);
  };
  const auto [arabicFirst, arabicLast] = inkSpan(0);
  const auto [latinFirst, latinLast] = inkSpan(1);
  // Up to 3 px are allowed between the ink and the edge it should touch. The 20 px demanded on the
  // other side show that the line is shorter than the column; a line filling it would touch both
  // edges and prove nothing about its side.
  EXPECT_GE(arabicLast, l.text.right - 3);
  EXPECT_GT(arabicFirst, l.text.left + 20);
  EXPECT_LE(latinFirst, l.text.left + 3);
  EXPECT_LT(latinLast, l.text.right - 20);
  EXPECT_TRUE(l.lines[0].rightToLeft);
}

}  // namespace
