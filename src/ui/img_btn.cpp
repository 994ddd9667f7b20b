#include "ui/img_btn.h"

#include <string>

#include "platform/exception.h"
#include "platform/message_box.h"

namespace ui {

TImgBtn::TImgBtn(std::string name) : TControl(std::move(name)) {}

void TImgBtn::ShowPicture(const TPicture& picture) {
  shown_ = picture;
  if (autoSize_ && !picture.Empty())
    SetBounds(Left(), Top(), static_cast<int>(picture.Width()), static_cast<int>(picture.Height()));
  Invalidate();
}

void TImgBtn::ShowState(TImgBtnState state) {
  state_ = state;
  const TPicture* picture = &upPict_;
  const TFrameList* frames = &upFrames_;
  switch (state) {
    case TImgBtnState::ibsDisabled:
      picture = &disPict_;
      frames = &disFrames_;
      break;
    case TImgBtnState::ibsDown:
      picture = &downPict_;
      frames = &downFrames_;
      break;
    case TImgBtnState::ibsOver:
      picture = &overPict_;
      frames = &overFrames_;
      break;
    case TImgBtnState::ibsUp:
      break;
  }
  if (!frames->empty() && frameIndex_ < frames->size())
    ShowPicture((*frames)[frameIndex_]);
  else
    ShowPicture(*picture);
}

void TImgBtn::SetEnabled(bool enabled) {
  // A strip shown whole would grow an auto-sized button to the strip's height until the next
  // tick; the state's current frame is shown instead, which is the picture itself for a
  // picture without frames.
  ShowState(enabled ? TImgBtnState::ibsUp : TImgBtnState::ibsDisabled);
  SetEnabledFlag(enabled);
  enabled_ = enabled;
}

void TImgBtn::SetFramesCount(std::uint32_t count) {
  frameIndex_ = 0;
  if (count == 0) {
    framesCount_ = 1;
    return;
  }
  framesCount_ = count;
  framesReady_ = false;
}

void TImgBtn::SetOverPict(const TPicture& picture) {
  overPict_ = picture;
  OnChange(&overPict_);
}
void TImgBtn::SetDownPict(const TPicture& picture) {
  downPict_ = picture;
  OnChange(&downPict_);
}
void TImgBtn::SetUpPict(const TPicture& picture) {
  upPict_ = picture;
  OnChange(&upPict_);
}
void TImgBtn::SetDisPict(const TPicture& picture) {
  disPict_ = picture;
  OnChange(&disPict_);
}

void TImgBtn::OnChange(const TPicture* sender) {
  if (sender == &overPict_)
    preprocess(overPict_, overFrames_);
  else if (sender == &downPict_)
    preprocess(downPict_, downFrames_);
  else if (sender == &upPict_)
    preprocess(upPict_, upFrames_);
  else if (sender == &disPict_)
    preprocess(disPict_, disFrames_);
  else
    throw platform::Exception("Invalid picture!");
}

void TImgBtn::preprocess(const TPicture& picture, TFrameList& frames) {
  frames.clear();
  if (picture.Empty()) return;
  const auto w = static_cast<std::uint32_t>(Width()), h = static_cast<std::uint32_t>(Height());
  if (picture.Width() == w && picture.Height() == h) return;
  const std::uint64_t stripHeight = std::uint64_t{framesCount_} * h;
  if (picture.Width() != w || picture.Height() != stripHeight || h == 0) {
    // "The dimensions do not match in <name>."
    platform::ShowMessageBox(
        std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()) + "; " +
            std::to_string(w) + "x" + std::to_string(stripHeight),
        "Wymiarowości się nie zgadzają w \"" + Name() + "\".", platform::BoxIcon::kNone);
    return;
  }
  TPicture frame(w, h);
  frame.CreateAlpha();
  for (std::uint32_t r = 0; r < h; ++r) {
    auto src = picture.Scanline(r);
    std::copy(src.begin(), src.end(), frame.Scanline(r).begin());
    auto alpha = picture.AlphaScanline(r);
    std::copy(alpha.begin(), alpha.end(), frame.AlphaScanline(r).begin());
  }
  frames.reserve(framesCount_);
  frames.push_back(frame);
  for (std::uint32_t i = 1; i < framesCount_; ++i) {
    for (std::uint32_t r = 0; r < h; ++r) {
      auto band = picture.Scanline(r + i * h);
      auto row = frame.Scanline(r);
      for (std::uint32_t b = 0; b < 3 * w; ++b) row[b] ^= band[b];
    }
    frames.push_back(frame);
  }
}

void TImgBtn::MouseDown(MouseButton button) {
  if (button != MouseButton::kLeft || !enabled_) return;
  pressed_ = true;
  ShowState(TImgBtnState::ibsDown);
}

void TImgBtn::MouseUp(MouseButton button) {
  const bool wasLeft = button == MouseButton::kLeft;
  pressed_ = false;
  if (wasLeft && enabled_) ShowState(TImgBtnState::ibsUp);
}

void TImgBtn::MouseEnter() {
  if (enabled_ && !pressed_) ShowState(TImgBtnState::ibsOver);
}

void TImgBtn::MouseLeave() {
  if (enabled_ && !pressed_) ShowState(TImgBtnState::ibsUp);
}

void TImgBtn::OnTimer() {
  if (!framesReady_) {
    framesReady_ = true;
    preprocess(overPict_, overFrames_);
    preprocess(downPict_, downFrames_);
    preprocess(upPict_, upFrames_);
    preprocess(disPict_, disFrames_);
  }
  ShowState(state_);
  frameIndex_ = (frameIndex_ + 1) % framesCount_;
}

void TImgBtn::Paint(TCanvas& target) const {
  if (shown_.Empty()) return;
  // Pure white is the controls' colour key: see-through.
  target.DrawImage(shown_, Left(), Top(), true, true);
}

}  // namespace ui
