/*
 * Composes the bar into an off-screen buffer at each property change and copies that buffer out
 * when the form draws. The setters store their value and call the parameterless Paint, which
 * layers the pictures and invalidates the control; the other Paint only copies. FilledLength turns
 * the position into pixels, and both the bar and PeakRect use it, so the peak stays on the bar's
 * moving edge. Pictures changed through the header's mutable accessors appear only after the next
 * Paint().
 */
#include "ui/progress_bar.h"

namespace ui {

TALProgressBar::TALProgressBar(std::string name) : TControl(std::move(name)) {
  SetBounds(0, 0, 200, 20);
}

void TALProgressBar::SetBackground(const platform::PngImage& image) {
  background_ = image;
  background_.RemoveTransparency();
  // The bounds must change before Paint, which sizes the buffer from them.
  SetBounds(Left(), Top(), static_cast<int>(image.Width()), static_cast<int>(image.Height()));
  Paint();
}

void TALProgressBar::SetBar(const platform::PngImage& image) {
  bar_ = image;
  bar_.RemoveTransparency();
  Paint();
}

void TALProgressBar::SetPeak(const platform::PngImage& image) {
  peak_ = image;
  Paint();
}
void TALProgressBar::SetDecoration(const platform::PngImage& image) {
  decoration_ = image;
  Paint();
}
void TALProgressBar::SetPeakX(std::int32_t x) {
  peakX_ = x;
  Paint();
}
void TALProgressBar::SetPeakY(std::int32_t y) {
  peakY_ = y;
  Paint();
}
void TALProgressBar::SetDecorX(std::int32_t x) {
  decorX_ = x;
  Paint();
}
void TALProgressBar::SetDecorY(std::int32_t y) {
  decorY_ = y;
  Paint();
}
void TALProgressBar::SetMin(std::int64_t value) {
  min_ = value;
  Paint();
}
void TALProgressBar::SetMax(std::int64_t value) {
  max_ = value;
  Paint();
}
// The value is stored unclamped, so Position() returns it as given; only the drawn length is
// limited.
void TALProgressBar::SetPosition(std::int64_t value) {
  position_ = value;
  Paint();
}
void TALProgressBar::SetProgressDirection(TProgressDirection direction) {
  direction_ = direction;
  Paint();
}

namespace {
bool Horizontal(TProgressDirection d) {
  return d == TProgressDirection::pdLeftToRight || d == TProgressDirection::pdRightToLeft;
}
}  // namespace

std::int64_t TALProgressBar::FilledLength() const {
  // Requiring max above min also keeps the divisor below from being zero.
  if (!(position_ > min_ && max_ > min_)) return 0;
  const std::int64_t s = Horizontal(direction_) ? Width() : Height();
  // Wrapping arithmetic as the 64-bit original does; C++ division truncates toward zero.
  const auto span = static_cast<std::int64_t>(static_cast<std::uint64_t>(position_) -
                                              static_cast<std::uint64_t>(min_));
  const auto range = static_cast<std::int64_t>(static_cast<std::uint64_t>(max_) -
                                               static_cast<std::uint64_t>(min_));
  // Multiplying before dividing keeps the fraction: 50 of 200 on a width of 300 gives 15000 / 200
  // = 75, while 50 / 200 first would give 0.
  const auto product =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(span) * static_cast<std::uint64_t>(s));
  const std::int64_t f = product / range;
  // A position past max fills the whole bar and no more.
  return f > s ? s : f;
}

TRect TALProgressBar::PeakRect() const {
  // Both comparisons with the position are strict, so the peak is absent at min and again once max
  // is reached.
  if (peak_.Empty() || !(min_ < position_ && position_ < max_) || !(max_ > min_)) return {};
  const int w = Width(), h = Height();
  const int pw = static_cast<int>(peak_.Width()), ph = static_cast<int>(peak_.Height());
  const auto f = static_cast<int>(FilledLength());
  switch (direction_) {
    case TProgressDirection::pdLeftToRight:
    case TProgressDirection::pdRightToLeft: {
      // The moving edge, measured from the left: with width 200 and 50 filled, 50 or 150 depending
      // on direction.
      const int e = direction_ == TProgressDirection::pdLeftToRight ? f : w - f;
      // Each half is truncated separately, so a peak 9 wide gets a rectangle of 4 + 4 = 8, into
      // which the picture is scaled.
      return {e - pw / 2 + peakX_, (h - ph) / 2 + peakY_, e + pw / 2 + peakX_,
              (ph + h) / 2 + peakY_};
    }
    case TProgressDirection::pdTopToBottom:
    case TProgressDirection::pdBottomToTop: {
      const int e = direction_ == TProgressDirection::pdTopToBottom ? f : h - f;
      return {(w - pw) / 2 + peakX_, e - ph / 2 + peakY_, (pw + w) / 2 + peakX_,
              e + ph / 2 + peakY_};
    }
  }
  return {};
}

void TALProgressBar::Paint() {
  const int w = Width(), h = Height();
  buffer_.Resize(w, h, MakePixel(255, 0, 0, 0));
  buffer_.CopyImageRect(background_, {0, 0, w, h});
  if (position_ > min_ && max_ > min_) {
    const auto f = static_cast<int>(FilledLength());
    TRect filled;
    switch (direction_) {
      case TProgressDirection::pdLeftToRight:
        filled = {0, 0, f, h};
        break;
      case TProgressDirection::pdRightToLeft:
        // The filled part stays anchored to the side where progress starts: width 200 with 50
        // filled covers 150 to 200.
        filled = {w - f, 0, w, h};
        break;
      case TProgressDirection::pdTopToBottom:
        filled = {0, 0, w, f};
        break;
      case TProgressDirection::pdBottomToTop:
        filled = {0, h - f, w, h};
        break;
    }
    buffer_.CopyImageRect(bar_, filled);
    if (const TRect peak = PeakRect(); !peak.Empty()) buffer_.DrawImageScaled(peak_, peak);
  }
  // Outside the condition above, so the decoration shows even when nothing is filled.
  if (!decoration_.Empty()) buffer_.DrawImage(decoration_, decorX_, decorY_, true);
  Invalidate();
}

void TALProgressBar::Paint(TCanvas& target) const {
  target.Copy(buffer_, Left(), Top());
}

}  // namespace ui
