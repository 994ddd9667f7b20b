// TForm: the controls' shape, the drag mask, what a press does, clicks and composition.
#include "ui/form.h"

#include <gtest/gtest.h>

#include <chrono>

#include "picture_fixture.h"
#include "ui/label.h"
#include "ui/progress_bar.h"

namespace {

using ui::HitResult;
using ui::MouseButton;
using namespace ui_fixtures;

// A 100 × 80 form: a backdrop opaque except a 10-pixel transparent margin, a 10 × 10 button at
// (20, 20) whose pixel (0, 0) is transparent, a bar (Tag 1) and a hidden label.
struct FormFixture {
  FormFixture() : form("Vantorel", 100, 80) {
    form.SetBackdrop(Picture(100, 80, [](std::uint32_t x, std::uint32_t y) {
      const bool inside = x >= 10 && y >= 10 && x < 90 && y < 70;
      return Rgba{20, 30, 40, static_cast<std::uint8_t>(inside ? 255 : 0)};
    }));
    button = &form.Add(std::make_unique<ui::TImgBtn>("CloseBtn"));
    button->SetBounds(20, 20, 10, 10);
    const auto picture = Picture(10, 10, [](std::uint32_t x, std::uint32_t y) {
      return Rgba{200, 10, 10, static_cast<std::uint8_t>(x == 0 && y == 0 ? 0 : 255)};
    });
    button->SetUpPict(picture);
    button->ShowPicture(picture);
    button->OnClick = [this] { ++clicks; };
    bar = &form.Add(std::make_unique<ui::TALProgressBar>("file_progress"));
    bar->SetBounds(20, 50, 60, 8);
    bar->SetTagValue(1);
    auto& hidden = form.Add(std::make_unique<ui::TLabel>("hidden"));
    hidden.SetBounds(40, 20, 20, 10);
    hidden.SetTagValue(1);
    hidden.SetVisibleFlag(false);
    form.BuildRegion("Panel1", "background");
    form.BuildDragMask();
  }
  ui::TForm form;
  ui::TImgBtn* button;
  ui::TALProgressBar* bar;
  int clicks = 0;
};

TEST(Form, WhatAPressDoes) {
  FormFixture f;
  struct Case {
    const char* name;
    int x, y;
    HitResult hit;
  };
  const Case cases[] = {
      {"opaque button pixel clicks", 25, 25, HitResult::kControl},
      {"transparent button pixel belongs to the backdrop", 20, 20, HitResult::kDrag},
      {"bar drags", 30, 52, HitResult::kDrag},
      {"hidden label is backdrop", 45, 25, HitResult::kDrag},
      {"backdrop drags", 60, 40, HitResult::kDrag},
      {"transparent margin is outside", 5, 5, HitResult::kNothing},
  };
  for (const Case& c : cases) EXPECT_EQ(f.form.HitTest(c.x, c.y), c.hit) << c.name;
  const ui::TMask shape = f.form.WindowShape();
  EXPECT_FALSE(shape.At(5, 5));
  EXPECT_TRUE(shape.At(20, 20));  // backdrop pixel under the cut-out
  EXPECT_FALSE(f.form.Region().At(20, 20));
}

TEST(Form, ShapeWithoutCompositorKeepsOnlyMostlyOpaqueBackdropPixels) {
  FormFixture f;
  // A soft edge: alpha 100 in the margin's left column, 200 in the next one.
  f.form.SetBackdrop(Picture(100, 80, [](std::uint32_t x, std::uint32_t) {
    return Rgba{0, 0, 0, static_cast<std::uint8_t>(x == 0 ? 100 : x == 1 ? 200 : 0)};
  }));
  EXPECT_TRUE(f.form.WindowShape().At(0, 40));
  EXPECT_FALSE(f.form.WindowShape(128).At(0, 40));
  EXPECT_TRUE(f.form.WindowShape(128).At(1, 40));
  EXPECT_TRUE(f.form.WindowShape(128).At(25, 25)) << "controls stay in the shape";
}

TEST(Form, ClickNeedsPressAndReleaseOnTheButton) {
  FormFixture f;
  f.form.MouseMove(25, 25);
  EXPECT_FALSE(f.form.MouseDown(25, 25, MouseButton::kLeft));
  f.form.MouseUp(25, 25, MouseButton::kLeft);
  EXPECT_EQ(f.clicks, 1);

  f.form.MouseDown(25, 25, MouseButton::kLeft);
  f.form.MouseMove(60, 40);
  f.form.MouseUp(60, 40, MouseButton::kLeft);
  EXPECT_EQ(f.clicks, 1);  // released elsewhere

  EXPECT_TRUE(f.form.MouseDown(60, 40, MouseButton::kLeft));  // backdrop starts a drag
  f.button->SetEnabled(false);
  f.form.MouseDown(25, 25, MouseButton::kLeft);
  f.form.MouseUp(25, 25, MouseButton::kLeft);
  EXPECT_EQ(f.clicks, 1);  // disabled
}

TEST(Form, ComposesBackdropThenControls) {
  FormFixture f;
  f.bar->SetBackground(Solid(60, 8, {1, 2, 3, 255}));
  ASSERT_EQ(f.form.Compose(), (ui::TRect{0, 0, 100, 80}));
  EXPECT_TRUE(f.form.Compose().Empty());  // nothing changed
  EXPECT_EQ(f.form.Canvas().At(60, 40), Opaque({20, 30, 40, 255}));
  EXPECT_EQ(f.form.Canvas().At(5, 5), 0u);
  EXPECT_EQ(f.form.Canvas().At(25, 25), Opaque({200, 10, 10, 255}));
  EXPECT_EQ(f.form.Canvas().At(30, 52), Opaque({1, 2, 3, 255}));
  f.bar->SetPosition(10);
  EXPECT_EQ(f.form.Compose(), f.bar->Bounds()) << "only the changed control is redrawn";
}

// A changed control repaints whole, with every control it overlaps, over fresh backdrop: a
// second paint over the first would darken what is half transparent.
TEST(Form, ARedrawnPartStartsFromTheBackdrop) {
  FormFixture f;
  auto& glass = f.form.Add(std::make_unique<ui::TImgBtn>("glass"));
  glass.SetBounds(70, 50, 20, 20);  // overlaps the bar (20..80 × 50..58)
  const auto picture = Solid(20, 20, {250, 250, 250, 128});
  glass.SetUpPict(picture);
  glass.ShowPicture(picture);
  (void)f.form.Compose();
  const ui::Pixel once = f.form.Canvas().At(85, 65);

  f.bar->SetPosition(f.bar->Position() + 1);
  EXPECT_EQ(f.form.Compose(), (ui::TRect{20, 50, 90, 70})) << "grown to the overlapping button";
  EXPECT_EQ(f.form.Canvas().At(85, 65), once);

  f.bar->SetBounds(20, 60, 60, 8);  // moved: its old place is redrawn too
  EXPECT_EQ(f.form.Compose(), (ui::TRect{20, 50, 90, 70}));
  EXPECT_EQ(f.form.Canvas().At(30, 52), Opaque({20, 30, 40, 255}));
}

// Timer ticks come every 30 ms for an animated button and show the state's picture again on
// every button: only a picture that changed may cost a redraw.
TEST(Form, ATimerTickRedrawsOnlyAButtonWhosePictureChanged) {
  FormFixture f;
  auto& animated = f.form.Add(std::make_unique<ui::TImgBtn>("StartBtn"));
  animated.SetBounds(60, 20, 10, 10);
  animated.SetFramesCount(2);
  animated.SetUpPict(Picture(10, 20, [](std::uint32_t, std::uint32_t y) {
    return Rgba{static_cast<std::uint8_t>(y < 10 ? 0 : 255), 0, 0, 255};  // frames differ
  }));
  auto now = std::chrono::steady_clock::now();
  f.form.RunTimers(now);
  (void)f.form.Compose();
  for (int tick = 0; tick < 3; ++tick) {
    now += std::chrono::seconds(1);  // both buttons' timers are due
    f.form.RunTimers(now);
    EXPECT_EQ(f.form.Compose(), animated.Bounds()) << "tick " << tick;
  }
}

}  // namespace
