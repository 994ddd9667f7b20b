// TImgBtn: frame strips, the state table, the timer and the failure boxes.
#include "ui/img_btn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "picture_fixture.h"
#include "platform/exception.h"
#include "platform/main_thread.h"
#include "test_support.h"

namespace {

using testing::ElementsAre;
using ui::MouseButton;
using ui::TImgBtn;
using ui::TImgBtnState;
using namespace ui_fixtures;

// Checks how a button cuts a picture into animation frames, picks one for its state, advances it
// on timer ticks and reports pictures of the wrong size. The helpers build vertical strips whose
// bytes can be computed again, so a wrong frame shows up as a wrong byte. The fixture swaps the
// message box sink for a recorder, and the tests compare its lines with the expected texts. Bounds
// and frame count are set before a strip is assigned, because cutting happens at assignment.
// Table-driven tests build a new button for each case, while the others carry state from step to
// step.
constexpr std::uint32_t kW = 4, kH = 3;

// Band i of a strip: colour bytes depend on band, x and y; alpha of band 0 is x * 60, later
// bands carry alpha 7 that must not be used.
Rgba BandPixel(std::uint32_t band, std::uint32_t x, std::uint32_t y) {
  // With the five bands used here the largest red is 4 * 37 + 3 = 151, and the alpha of band 0
  // runs 0, 60, 120, 180 across a row, so no cast wraps.
  return {static_cast<std::uint8_t>(band * 37 + x), static_cast<std::uint8_t>(band * 11 + y * 5),
          static_cast<std::uint8_t>(band ^ (x + y)),
          static_cast<std::uint8_t>(band == 0 ? x * 60 : 7)};
}

// Bands are stacked downwards: y / kH selects the band and y % kH the row in it. For example, row
// 7 of a strip is row 1 of band 2.
platform::PngImage Strip(std::uint32_t bands) {
  return Picture(kW, kH * bands,
                 [](std::uint32_t x, std::uint32_t y) { return BandPixel(y / kH, x, y % kH); });
}

class ImgBtnTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::BindMainThread();
    platform::SetMessageBoxSink(boxes);
    // Strips are measured against the control's size, so the 4 × 3 bounds have to be in place
    // before a test assigns a picture.
    button.SetBounds(0, 0, kW, kH);
  }
  // The sink outlives the fixture, so it is replaced here; otherwise boxes of later tests would
  // still go to this recorder.
  void TearDown() override {
    platform::SetMessageBoxSink(std::make_shared<platform::ConsoleMessageBoxSink>());
  }
  // Shared with the platform as its sink, so a test reads here what the button reported.
  std::shared_ptr<testing_support::RecordingBoxes> boxes =
      std::make_shared<testing_support::RecordingBoxes>();
  TImgBtn button{"StartBtn"};
};

TEST_F(ImgBtnTest, StripFramesAreCumulativeXorWithBandZeroAlpha) {
  button.SetFramesCount(5);
  button.SetUpPict(Strip(5));
  const ui::TFrameList& frames = button.UpFrames();
  ASSERT_EQ(frames.size(), 5u);
  for (std::uint32_t i = 0; i < 5; ++i)
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x) {
        // Frame i is band 0 XORed with bands 1 to i, colours only. At pixel (0, 0) the reds of the
        // bands are 0, 37, 74, 111 and 148, which makes the frames 0, 37, 111, 0 and 148.
        Rgba expected = BandPixel(0, x, y);
        for (std::uint32_t b = 1; b <= i; ++b) {
          const Rgba band = BandPixel(b, x, y);
          expected.r ^= band.r;
          expected.g ^= band.g;
          expected.b ^= band.b;
        }
        // Scanlines hold three bytes per pixel in the order blue, green, red; alpha lies in a
        // scanline of its own.
        const auto colour = frames[i].Scanline(y);
        ASSERT_EQ(colour[3 * x + 2], expected.r) << "frame " << i << " at " << x << "," << y;
        ASSERT_EQ(colour[3 * x + 1], expected.g);
        ASSERT_EQ(colour[3 * x], expected.b);
        ASSERT_EQ(frames[i].AlphaScanline(y)[x], expected.a);
        ASSERT_EQ(frames[i].Width(), kW);
        ASSERT_EQ(frames[i].Height(), kH);
      }
  EXPECT_TRUE(boxes->All().empty());
}

TEST_F(ImgBtnTest, FrameListsByPictureSize) {
  struct Case {
    const char* name;
    std::uint32_t framesCount;
    platform::PngImage picture;
    std::size_t frames;
    std::vector<std::string> boxes;
  };
  // A picture of exactly the control's size is not a strip, whatever the frame count. Anything
  // else that isn't empty must be the control's width and frame count times its height: 4 × 15 for
  // five frames. The box gives the actual size first, then the required one.
  const Case cases[] = {
      {"control's size: no frames even with 5 frames", 5, Solid(kW, kH, {1, 2, 3, 255}), 0, {}},
      {"empty picture: no frames, no box", 5, platform::PngImage(), 0, {}},
      {"strip of 5 bands", 5, Strip(5), 5, {}},
      {"strip of 4 bands for 5 frames",
       5,
       Strip(4),
       0,
       {"4x12; 4x15: Wymiarowości się nie zgadzają w \"StartBtn\"."}},
      {"wrong width",
       1,
       Solid(kW + 1, kH, {}),
       0,
       {"5x3; 4x3: Wymiarowości się nie zgadzają w \"StartBtn\"."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes->Clear();
    TImgBtn fresh("StartBtn");  // no frames or pictures left over from the case before
    fresh.SetBounds(0, 0, kW, kH);
    fresh.SetFramesCount(c.framesCount);
    fresh.SetOverPict(c.picture);
    EXPECT_EQ(fresh.OverFrames().size(), c.frames);
    EXPECT_EQ(boxes->Lines(), c.boxes);
  }
}

TEST_F(ImgBtnTest, FramesCountAndInvalidPicture) {
  button.OnTimer();
  button.OnTimer();
  EXPECT_EQ(button.FrameIndex(), 0u);  // one frame: index stays 0
  // A new count above one makes the frames not ready. Two ticks then move the index from 0 to 2,
  // the last of three, and the button is ready again.
  button.SetFramesCount(3);
  EXPECT_FALSE(button.FramesReady());
  button.OnTimer();
  button.OnTimer();
  EXPECT_TRUE(button.FramesReady());
  EXPECT_EQ(button.FrameIndex(), 2u);
  // Zero is raised to one frame and the index returns to 0, where it was 2 before.
  button.SetFramesCount(0);
  EXPECT_EQ(button.FramesCount(), 1u);
  EXPECT_EQ(button.FrameIndex(), 0u);
  EXPECT_TRUE(button.FramesReady());  // 0 leaves it as it was

  const platform::PngImage stranger;
  EXPECT_THROW(
      {
        try {
          // The button identifies a picture by its address, so one that isn't its own is refused.
          // EXPECT_THROW checks only the type; the inner catch checks the text and rethrows for
          // it.
          button.OnChange(&stranger);
        } catch (const platform::Exception& e) {
          EXPECT_STREQ(e.what(), "Invalid picture!");
          throw;
        }
      },
      platform::Exception);
}

// Four pictures told apart by their red value.
void GiveFourPictures(TImgBtn& button) {
  // All four have the control's size, so no frames are cut and no box appears; the pictures
  // themselves are shown.
  button.SetDisPict(Solid(kW, kH, {0, 0, 0, 255}));
  button.SetDownPict(Solid(kW, kH, {1, 0, 0, 255}));
  button.SetOverPict(Solid(kW, kH, {2, 0, 0, 255}));
  button.SetUpPict(Solid(kW, kH, {3, 0, 0, 255}));
}

// The red value of the shown picture: which of the four it is.
int Shown(const TImgBtn& button) {
  // Byte 2 of the first row is the red of pixel (0, 0). An empty picture has no such byte, hence
  // the separate -1.
  return button.Shown().Empty() ? -1 : button.Shown().Scanline(0)[2];
}

TEST_F(ImgBtnTest, EventTable) {
  enum Event { kEnable, kDisable, kLeftDown, kLeftUp, kRightDown, kRightUp, kEnter, kLeave };
  struct Step {
    Event event;
    TImgBtnState state;
    bool pressed;
    int shown;  // index of the picture shown; -1 none yet
  };
  using S = TImgBtnState;
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // A left release leads to ibsUp even with the pointer still on the button; only the next enter
  // gives ibsOver. While pressed, leaving and entering change nothing. A right release clears the
  // pressed flag but keeps the down picture until the pointer leaves.
  const Case cases[] = {
      {"hover, press, release shows up, not over",
       {{kEnter, S::ibsOver, false, 2},
        {kLeftDown, S::ibsDown, true, 1},
        {kLeftUp, S::ibsUp, false, 3},
        {kLeave, S::ibsUp, false, 3},
        {kEnter, S::ibsOver, false, 2}}},
      {"press, out and back in, release",
       {{kEnter, S::ibsOver, false, 2},
        {kLeftDown, S::ibsDown, true, 1},
        {kLeave, S::ibsDown, true, 1},
        {kEnter, S::ibsDown, true, 1},
        {kLeftUp, S::ibsUp, false, 3}}},
      {"disabled ignores everything",
       {{kDisable, S::ibsDisabled, false, 0},
        {kEnter, S::ibsDisabled, false, 0},
        {kLeftDown, S::ibsDisabled, false, 0},
        {kLeave, S::ibsDisabled, false, 0},
        {kLeftUp, S::ibsDisabled, false, 0},
        {kEnable, S::ibsUp, false, 3}}},
      {"other buttons change no picture",
       {{kEnter, S::ibsOver, false, 2},
        {kRightDown, S::ibsOver, false, 2},
        {kRightUp, S::ibsOver, false, 2}}},
      {"any button up clears Pressed",
       {{kLeftDown, S::ibsDown, true, 1},
        {kRightUp, S::ibsDown, false, 1},
        {kLeave, S::ibsUp, false, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A button of its own: no state is left over from the case before.
    TImgBtn fresh("b");
    fresh.SetBounds(0, 0, kW, kH);
    GiveFourPictures(fresh);
    int n = 0;
    for (const Step& s : c.steps) {
      // Numbers the step from 0 in a failure message, since one event can occur several times in a
      // case.
      SCOPED_TRACE(n++);
      switch (s.event) {
        case kEnable:
          fresh.SetEnabled(true);
          break;
        case kDisable:
          fresh.SetEnabled(false);
          break;
        case kLeftDown:
          fresh.MouseDown(MouseButton::kLeft);
          break;
        case kLeftUp:
          fresh.MouseUp(MouseButton::kLeft);
          break;
        case kRightDown:
          fresh.MouseDown(MouseButton::kRight);
          break;
        case kRightUp:
          fresh.MouseUp(MouseButton::kRight);
          break;
        case kEnter:
          fresh.MouseEnter();
          break;
        case kLeave:
          fresh.MouseLeave();
          break;
      }
      EXPECT_EQ(fresh.VisualState(), s.state);
      EXPECT_EQ(fresh.Pressed(), s.pressed);
      EXPECT_EQ(Shown(fresh), s.shown);
    }
  }
}

TEST_F(ImgBtnTest, FrameIndexIsSharedByAllStatesAndDisabledAnimates) {
  button.SetFramesCount(3);
  button.SetUpPict(Strip(3));
  button.SetOverPict(Strip(3));
  button.SetDisPict(Strip(3));
  button.SetEnabled(false);
  std::vector<std::uint8_t> reds;
  for (int i = 0; i < 4; ++i) {
    // A tick shows the frame at the index and then advances it, so the first tick shows frame 0
    // and the fourth, after wrapping round, shows it again.
    button.OnTimer();
    reds.push_back(button.Shown().Scanline(0)[2]);
  }
  // With the bands' reds 0, 37 and 74, the frames have 0, 37 and 37 ^ 74 = 111.
  const std::uint8_t f0 = BandPixel(0, 0, 0).r, f1 = f0 ^ BandPixel(1, 0, 0).r,
                     f2 = f1 ^ BandPixel(2, 0, 0).r;
  EXPECT_THAT(reds, ElementsAre(f0, f1, f2, f0));
  // A change of state continues at the shared index.
  button.SetEnabled(true);
  // Four ticks left the index at 1. Enabling and entering don't advance it, so the over strip
  // shows its frame 1 rather than starting at 0.
  button.MouseEnter();
  EXPECT_EQ(button.VisualState(), TImgBtnState::ibsOver);
  EXPECT_EQ(button.Shown().Scanline(0)[2], f1);
  EXPECT_EQ(button.Shown().Height(), kH);
}

TEST_F(ImgBtnTest, ResizingKeepsFramesCutAtTheOldSize) {
  button.SetFramesCount(2);
  button.SetUpPict(Strip(2));
  // Doubling the width doesn't cut the strip again: both frames stay 4 pixels wide until a picture
  // is assigned anew.
  button.SetBounds(0, 0, kW * 2, kH);
  ASSERT_EQ(button.UpFrames().size(), 2u);
  EXPECT_EQ(button.UpFrames()[0].Width(), kW);
}

TEST_F(ImgBtnTest, AutoSizeTakesTheShownPictureSize) {
  button.SetAutoSize(true);
  // The fixture's 4 × 3 bounds give way to the picture's 9 × 7. Only its size matters here, so its
  // pixels are left at zero.
  button.ShowPicture(Solid(9, 7, {}));
  EXPECT_EQ(button.Width(), 9);
  EXPECT_EQ(button.Height(), 7);
}

}  // namespace
