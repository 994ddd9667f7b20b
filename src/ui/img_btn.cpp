#include "ui/img_btn.h"

#include <string>

#include "platform/exception.h"
#include "platform/message_box.h"

namespace ui {

TImgBtn::TImgBtn(std::string name) : TControl(std::move(name)) {}

void TImgBtn::ShowPicture(const TPicture& picture) {
  if (autoSize_ && !picture.Empty())
    SetBounds(Left(), Top(), static_cast<int>(picture.Width()), static_cast<int>(picture.Height()));
  // Every timer tick shows the state's picture again, also on a button that does not animate:
  // the same pixels need no redraw.
  if (picture == shown_) return;
  shown_ = picture;
  Invalidate();
}

void TImgBtn::ShowState(TImgBtnState state) {
  state_ = state;
  const TFrameList& frames = frames_[Index(state)];
  if (!frames.empty() && frameIndex_ < frames.size())
    ShowPicture(frames[frameIndex_]);
  else
    ShowPicture(picts_[Index(state)]);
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

void TImgBtn::SetPict(TImgBtnState role, const TPicture& picture) {
  picts_[Index(role)] = picture;
  OnChange(&picts_[Index(role)]);
}

void TImgBtn::OnChange(const TPicture* sender) {
  for (std::size_t role = 0; role < kRoles; ++role) {
    if (sender != &picts_[role]) continue;
    preprocess(picts_[role], frames_[role]);
    return;
  }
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
    // Over, down, up, disabled: the order in which their dimension boxes appear.
    for (TImgBtnState role : {TImgBtnState::ibsOver, TImgBtnState::ibsDown, TImgBtnState::ibsUp,
                              TImgBtnState::ibsDisabled})
      preprocess(picts_[Index(role)], frames_[Index(role)]);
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
