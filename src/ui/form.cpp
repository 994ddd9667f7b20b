/*
 * Composes the controls over the backdrop into canvas_ and decides what a pointer position means.
 * Changes gather in dirty_, through Invalidate or the handler Add installs, until Compose takes
 * that area and redraws it. region_ and dragMask_ are snapshots made by BuildRegion and
 * BuildDragMask; later moves or visibility changes do not update them. Pointer events pass through
 * HitTest and ControlAt to the hovered or pressed button. RunTimers ticks the buttons that are
 * due, and NextTimer tells when the next one is.
 */
#include "ui/form.h"

#include <algorithm>

namespace ui {

// dirty_ starts as the whole form, so the first Compose paints everything.
TForm::TForm(std::string caption, int width, int height)
    : caption_(std::move(caption)),
      width_(width),
      height_(height),
      backdropPixels_(width, height),
      canvas_(width, height),
      dirty_{0, 0, width, height} {}

TControl* TForm::Find(const std::string& name) const {
  for (const auto& control : controls_)
    if (control->Name() == name) return control.get();
  return nullptr;
}

namespace {
TMask EmptyMask(int w, int h) {
  return TMask{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, 0)};
}
void FillMask(TMask& mask, const TRect& rect) {
  // Clipping keeps the writes inside bits: a control at left -5 with width 20 fills columns 0 to
  // 14.
  const TRect r = rect.Intersect({0, 0, mask.width, mask.height});
  for (int y = r.top; y < r.bottom; ++y)
    std::fill_n(mask.bits.begin() + static_cast<std::ptrdiff_t>(y) * mask.width + r.left, r.Width(),
                std::uint8_t{1});
}
}  // namespace

void TForm::BuildRegion(const std::string& panelName, const std::string& backgroundName) {
  region_ = EmptyMask(width_, height_);
  // The panel counts even when it is hidden; the loop below skips hidden controls.
  if (const TControl* panel = Find(panelName)) FillMask(region_, panel->Bounds());
  for (const auto& control : controls_) {
    if (!control->Visible() || control->Name() == backgroundName) continue;
    FillMask(region_, control->Bounds());
    const auto* button = dynamic_cast<const TImgBtn*>(control.get());
    if (!button || button->Shown().TransparencyMode() != platform::PngTransparency::kPartial)
      continue;
    const platform::PngImage& shown = button->Shown();
    // The button's bounds were filled with 1 just above, so toggling a transparent pixel there
    // makes a hole, even where the panel or an earlier control had set it. A later control that
    // overlaps can fill it again, so the order of controls matters.
    for (std::uint32_t y = 0; y < shown.Height(); ++y) {
      const auto alpha = shown.AlphaScanline(y);
      for (std::uint32_t x = 0; x < shown.Width(); ++x) {
        const int fx = button->Left() + static_cast<int>(x),
                  fy = button->Top() + static_cast<int>(y);
        if (alpha[x] == 0 && fx >= 0 && fy >= 0 && fx < width_ && fy < height_)
          region_.bits[static_cast<std::size_t>(fy) * width_ + fx] ^= 1;
      }
    }
  }
}

void TForm::BuildDragMask() {
  dragMask_ = EmptyMask(width_, height_);
  for (const auto& control : controls_)
    if (control->Visible() && control->Tag() != 0 && !dynamic_cast<TImgBtn*>(control.get()))
      FillMask(dragMask_, control->Bounds());
}

TMask TForm::WindowShape(int minAlpha) const {
  // Before BuildRegion has run, region_ has no bits; an empty mask of the form's size stands in,
  // so that the writes below have room.
  TMask shape = region_.bits.empty() ? EmptyMask(width_, height_) : region_;
  for (int y = 0; y < std::min<int>(height_, static_cast<int>(backdrop_.Height())); ++y) {
    const auto alpha = backdrop_.AlphaScanline(static_cast<std::uint32_t>(y));
    for (int x = 0; x < std::min<int>(width_, static_cast<int>(backdrop_.Width())); ++x)
      if (alpha[static_cast<std::size_t>(x)] >= minAlpha)
        shape.bits[static_cast<std::size_t>(y) * width_ + x] = 1;
  }
  return shape;
}

TControl* TForm::ControlAt(int x, int y) const {
  // Later controls lie above earlier ones.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
    if ((*it)->Visible() && (*it)->Bounds().Contains(x, y) && dynamic_cast<TImgBtn*>(it->get()))
      return it->get();
  return nullptr;
}

HitResult TForm::HitTest(int x, int y) const {
  if (region_.At(x, y)) {
    // The drag mask is asked before the buttons: a tagged control drags the window even where it
    // overlaps a button.
    if (dragMask_.At(x, y)) return HitResult::kDrag;
    if (ControlAt(x, y)) return HitResult::kControl;
  }
  // Any other visible pixel belongs to the backdrop, which drags.
  const bool backdrop = x >= 0 && y >= 0 && x < static_cast<int>(backdrop_.Width()) &&
                        y < static_cast<int>(backdrop_.Height()) &&
                        backdrop_.AlphaScanline(static_cast<std::uint32_t>(y))[x] != 0;
  if (backdrop || region_.At(x, y)) return HitResult::kDrag;
  return HitResult::kNothing;
}

void TForm::MouseMove(int x, int y) {
  TControl* now = HitTest(x, y) == HitResult::kControl ? ControlAt(x, y) : nullptr;
  if (now == hovered_) return;
  // The old control hears of the leave before the new one hears of the enter. Moves within one
  // control send neither.
  if (hovered_) hovered_->MouseLeave();
  hovered_ = now;
  if (hovered_) hovered_->MouseEnter();
}

bool TForm::MouseDown(int x, int y, MouseButton button) {
  // Brings hovered_ up to date first, since a press may arrive without a move to the same point
  // before it.
  MouseMove(x, y);
  const HitResult hit = HitTest(x, y);
  if (hit == HitResult::kDrag) return button == MouseButton::kLeft;
  if (hit == HitResult::kControl && hovered_ && hovered_->EnabledFlag()) {
    pressed_ = hovered_;
    pressed_->MouseDown(button);
  }
  return false;
}

void TForm::MouseUp(int x, int y, MouseButton button) {
  // The pressed button gets the release wherever the pointer is now. Pressed on A and released
  // over B, A gets MouseUp and neither gets a click.
  TControl* target = pressed_ ? pressed_ : hovered_;
  if (!target) return;
  const bool click = button == MouseButton::kLeft && pressed_ &&
                     HitTest(x, y) == HitResult::kControl && ControlAt(x, y) == pressed_;
  // click is worked out before this, as it compares with pressed_. OnClick runs last, when the
  // button has already left its pressed state.
  if (button == MouseButton::kLeft) pressed_ = nullptr;
  target->MouseUp(button);
  if (click && target->EnabledFlag() && target->OnClick) target->OnClick();
}

void TForm::RunTimers(std::chrono::steady_clock::time_point now) {
  for (Timer& timer : timers_) {
    if (now < timer.due) continue;
    timer.button->OnTimer();
    // The next time counts from now, not from the old due time, so late turns do not pile up
    // ticks: interval 100, due at 1000, run at 1250 gives one tick and then 1350. Interval 0
    // counts as 1 ms.
    timer.due =
        now + std::chrono::milliseconds(std::max<std::uint32_t>(timer.button->Interval(), 1));
  }
}

std::chrono::steady_clock::time_point TForm::NextTimer() const {
  auto next = std::chrono::steady_clock::time_point::max();
  // Without timers the result stays at the maximum time point.
  for (const Timer& timer : timers_) next = std::min(next, timer.due);
  return next;
}

void TForm::SetBackdrop(const platform::PngImage& image) {
  backdrop_ = image;
  backdropPixels_.Resize(width_, height_);
  backdropPixels_.DrawImage(backdrop_, 0, 0, false);
  Invalidate();
}

TRect TForm::Compose() {
  // Controls are painted whole over the backdrop: the part to redraw grows to every visible
  // control it touches, so that none is drawn twice over itself.
  TRect area = dirty_.Intersect({0, 0, width_, height_});
  dirty_ = {};
  if (area.Empty()) return {};
  // Repeats until a pass widens nothing, because growth can reach a control already passed. With
  // area 0 to 10, A at 20 to 30 and then B at 5 to 25 across, the first pass widens to 25 for B,
  // the second to 30 for A, and the third ends the loop. Clipping to the form bounds the growth.
  for (bool grown = true; grown;) {
    grown = false;
    for (const auto& control : controls_) {
      const TRect bounds = control->Bounds();
      if (!control->Visible() || bounds.Intersect(area).Empty()) continue;
      const TRect wider = area.Union(bounds).Intersect({0, 0, width_, height_});
      grown = grown || wider != area;
      area = wider;
    }
  }
  // Old pixels are replaced by the backdrop first, since controls may be see-through; then the
  // controls go on in list order, later ones on top.
  canvas_.CopyRect(backdropPixels_, area);
  for (const auto& control : controls_)
    if (control->Visible() && !control->Bounds().Intersect(area).Empty()) control->Paint(canvas_);
  return area;
}

}  // namespace ui
