// TALProgressBar: filled length, peak rectangle, directions and what a paint shows.
#include "ui/progress_bar.h"

#include <gtest/gtest.h>

#include <limits>

#include "picture_fixture.h"

namespace {

using ui::TALProgressBar;
using ui::TProgressDirection;
using ui::TRect;
using namespace ui_fixtures;

// Checks a progress bar's arithmetic and its painted pixels. Background, fill and peak each get
// one opaque colour, so a single pixel of the buffer tells which layer is on top. The tests change
// the range, position, direction or pictures through setters, then read the filled length, the
// peak rectangle or the buffer straight away, with no separate paint call. Tests that set no range
// rely on the default of 0 to 100.
constexpr Rgba kTrack{10, 20, 30, 255};
constexpr Rgba kFill{200, 150, 40, 255};
constexpr Rgba kSpark{255, 250, 220, 255};

// A 512 × 8 bar of the main window with a 9 × 8 peak.
struct BarFixture {
  // A peak width of 0 leaves the peak out. The invalidate handler captures this, so a fixture must
  // not be copied or moved.
  explicit BarFixture(std::uint32_t w = 512, std::uint32_t h = 8, std::uint32_t pw = 9,
                      std::uint32_t ph = 8)
      : bar("bar") {
    bar.SetBackground(Solid(w, h, kTrack));
    bar.SetBar(Solid(w, h, kFill));
    if (pw) bar.SetPeak(Solid(pw, ph, kSpark));
    bar.SetInvalidateHandler([this] { ++paints; });
  }
  // What column x of row y shows: 'b' background, 'f' fill, 'p' peak.
  char At(int x, int y = 4) const {
    // Whole pixels are compared, so a blend of two layers matches none of them and gives '?'.
    const ui::Pixel p = bar.Buffer().At(x, y);
    if (p == Opaque(kTrack)) return 'b';
    if (p == Opaque(kFill)) return 'f';
    if (p == Opaque(kSpark)) return 'p';
    return '?';
  }
  TALProgressBar bar;
  int paints = 0;
};

TEST(ProgressBar, FilledLengthAndPeakRectangle) {
  struct Case {
    const char* name;
    std::int64_t min, max, position;
    std::int64_t filled;
    TRect peak;  // empty when no peak is drawn
  };
  // The length is (position - min) * 512 / (max - min), cut to whole pixels. The peak reaches half
  // its width, also truncated, to each side of the fill's end: for 5 and a 9-pixel peak, 5 - 4 = 1
  // to 5 + 4 = 9, so 8 columns. An empty or full bar has no peak.
  const Case cases[] = {
      {"1 of 100 on 512 px truncates 5.12", 0, 100, 1, 5, {1, 0, 9, 8}},
      {"half", 0, 100, 50, 256, {252, 0, 260, 8}},
      {"position at min: nothing", 0, 100, 0, 0, {}},
      {"position below min: nothing", 10, 100, 5, 0, {}},
      {"max equal to min: nothing", 50, 50, 60, 0, {}},
      {"max below min: nothing", 50, 40, 60, 0, {}},
      {"position at max: full, no peak", 0, 100, 100, 512, {}},
      {"position beyond max: full, no peak", 0, 100, 1000, 512, {}},
      {"negative range", -200, -100, -150, 256, {252, 0, 260, 8}},
      // A byte count beyond 2^32 times 512 still fits 64 bits.
      {"large sizes", 0, 40'000'000'000, 10'000'000'000, 128, {124, 0, 132, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarFixture f;
    f.bar.SetMin(c.min);
    f.bar.SetMax(c.max);
    f.bar.SetPosition(c.position);
    EXPECT_EQ(f.bar.FilledLength(), c.filled);
    EXPECT_EQ(f.bar.PeakRect(), c.peak);
  }
}

TEST(ProgressBar, PaintShowsBackgroundFillAndPeakColumns) {
  BarFixture f;
  f.bar.SetPosition(1);  // f = 5, peak into (1, 0, 9, 8)
  EXPECT_EQ(f.At(0), 'f');
  for (int x = 1; x < 9; ++x) EXPECT_EQ(f.At(x), 'p') << x;
  EXPECT_EQ(f.At(9), 'b');
  for (int y = 0; y < 8; ++y) EXPECT_EQ(f.At(4, y), 'p') << y;

  // The same bar goes on to full and then to empty, so a peak or fill left from an earlier paint
  // would show.
  f.bar.SetPosition(100);
  EXPECT_EQ(f.At(0), 'f');
  EXPECT_EQ(f.At(256), 'f');
  EXPECT_EQ(f.At(511), 'f');

  f.bar.SetPosition(0);
  EXPECT_EQ(f.At(0), 'b');
  EXPECT_EQ(f.At(511), 'b');
}

TEST(ProgressBar, DirectionsFillFromTheirSide) {
  struct Case {
    TProgressDirection direction;
    // Only left and top are read. The two probes are neighbours on either side of the fill's end:
    // right to left, columns 30 to 39 are filled and 29 is not.
    TRect filledProbe, emptyProbe;  // one pixel inside / outside the filled part
    TRect peak;
  };
  // 40 × 20 bar, position 25 of 100: f = 10 horizontally, 5 vertically; 6 × 4 peak.
  const Case cases[] = {
      {TProgressDirection::pdLeftToRight, {9, 10}, {10, 10}, {7, 8, 13, 12}},
      {TProgressDirection::pdRightToLeft, {30, 10}, {29, 10}, {27, 8, 33, 12}},
      {TProgressDirection::pdTopToBottom, {20, 4}, {20, 5}, {17, 3, 23, 7}},
      {TProgressDirection::pdBottomToTop, {20, 15}, {20, 14}, {17, 13, 23, 17}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.direction));
    BarFixture f(40, 20, 0, 0);
    f.bar.SetProgressDirection(c.direction);
    f.bar.SetPosition(25);
    EXPECT_EQ(f.At(c.filledProbe.left, c.filledProbe.top), 'f');
    EXPECT_EQ(f.At(c.emptyProbe.left, c.emptyProbe.top), 'b');
    // Added only after the probes, because the peak lies across the fill's end and would cover
    // both pixels.
    f.bar.SetPeak(Solid(6, 4, kSpark));
    EXPECT_EQ(f.bar.PeakRect(), c.peak);
  }
}

TEST(ProgressBar, PeakLargerThanBarSplitsTruncatedTowardZero) {
  BarFixture f(512, 8, 9, 13);
  f.bar.SetPosition(50);
  // (8 − 13) / 2 = −2, (13 + 8) / 2 = 10: 12 pixels across.
  EXPECT_EQ(f.bar.PeakRect(), (TRect{252, -2, 260, 10}));
  // The offsets move the whole rectangle without resizing it: left 252 + 3 = 255, top -2 - 1 = -3.
  f.bar.SetPeakX(3);
  f.bar.SetPeakY(-1);
  EXPECT_EQ(f.bar.PeakRect(), (TRect{255, -3, 263, 9}));
}

TEST(ProgressBar, SettersRepaintAtOnceAndBackgroundSizesTheControl) {
  BarFixture f;
  EXPECT_EQ(f.bar.Width(), 512);
  EXPECT_EQ(f.bar.Height(), 8);
  const int before = f.paints;
  f.bar.SetPosition(30);
  EXPECT_EQ(f.paints, before + 1);
  EXPECT_EQ(f.At(100), 'f');  // the buffer already shows it
  // At 30 of 100 the fill is 153 pixels long and covers column 100. Raising the maximum to 300
  // shortens it to 51, and the peak then ends at 55, so the column is background again.
  f.bar.SetMax(300);
  EXPECT_EQ(f.paints, before + 2);
  EXPECT_EQ(f.At(100), 'b');
}

TEST(ProgressBar, BackgroundAndBarLoseTransparencyDecorationKeepsIt) {
  TALProgressBar bar("bar");
  bar.SetBackground(Solid(20, 4, {10, 20, 30, 0}));  // colour kept, alpha dropped
  bar.SetBar(Solid(20, 4, {200, 0, 0, 0}));
  bar.SetDecoration(Solid(2, 2, {0, 255, 0, 255}));
  bar.SetDecorX(5);
  // Empty bar: background and decoration only.
  EXPECT_EQ(bar.Buffer().At(0, 0), Opaque({10, 20, 30, 255}));
  // The decoration covers columns 5 and 6, so 7 is the first background pixel after it.
  EXPECT_EQ(bar.Buffer().At(5, 0), Opaque({0, 255, 0, 255}));
  EXPECT_EQ(bar.Buffer().At(7, 0), Opaque({10, 20, 30, 255}));
  // Half of 20 pixels fills columns 0 to 9. Column 5 stays green because the decoration is painted
  // over the fill.
  bar.SetPosition(50);
  EXPECT_EQ(bar.Buffer().At(0, 0), Opaque({200, 0, 0, 255}));
  EXPECT_EQ(bar.Buffer().At(5, 0), Opaque({0, 255, 0, 255}));
}

}  // namespace
