#pragma once
// TImgBtn: the skinned push button. It shows one of four pictures by its state and animates
// each as a strip of frames.
//
// Frame strip: a picture of the control's width and FramesCount × its height; band 0 is frame
// 0, band i holds frame i XOR frame i − 1 in its colour bytes; every frame has band 0's alpha.
//
// State table (every change shows the state's frame at FrameIndex, or its picture):
//   SetEnabled(true)        UpPict, ibsUp          SetEnabled(false)   DisPict, ibsDisabled
//   left down, enabled      down look, Pressed     left up, enabled    up look, ibsUp
//   any button up           Pressed cleared
//   enter, enabled, !Pressed  over look            leave, enabled, !Pressed  up look
//   timer tick              rebuild all lists once (FramesReady), show, FrameIndex + 1 mod n
// Main thread only; behaviour is kept apart from drawing, which only reads Shown().
#include <array>
#include <cstdint>
#include <vector>

#include "engine/ui_port.h"
#include "platform/png_image.h"
#include "ui/control.h"

namespace ui {

enum class TImgBtnState { ibsDisabled = 0, ibsDown = 1, ibsOver = 2, ibsUp = 3 };

using TPicture = platform::PngImage;
using TFrameList = std::vector<TPicture>;

class TImgBtn : public TControl, public engine::ButtonView {
 public:
  explicit TImgBtn(std::string name);

  // engine::ButtonView; true shows UpPict, false DisPict.
  void SetEnabled(bool enabled) override;
  [[nodiscard]] bool Enabled() const { return enabled_; }

  void SetAutoSize(bool on) { autoSize_ = on; }
  [[nodiscard]] bool AutoSize() const { return autoSize_; }
  // 0 stores 1 and keeps FramesReady; any other value clears it. FrameIndex becomes 0.
  void SetFramesCount(std::uint32_t count);
  [[nodiscard]] std::uint32_t FramesCount() const { return framesCount_; }
  void SetInterval(std::uint32_t milliseconds) { interval_ = milliseconds; }
  [[nodiscard]] std::uint32_t Interval() const { return interval_; }

  // Copy the picture into the role and rebuild that role's frame list. A role is the state
  // that shows the picture: ibsOver OverPict, ibsDown DownPict, ibsUp UpPict, ibsDisabled
  // DisPict.
  void SetPict(TImgBtnState role, const TPicture& picture);
  void SetOverPict(const TPicture& picture) { SetPict(TImgBtnState::ibsOver, picture); }
  void SetDownPict(const TPicture& picture) { SetPict(TImgBtnState::ibsDown, picture); }
  void SetUpPict(const TPicture& picture) { SetPict(TImgBtnState::ibsUp, picture); }
  void SetDisPict(const TPicture& picture) { SetPict(TImgBtnState::ibsDisabled, picture); }
  [[nodiscard]] const TPicture& Pict(TImgBtnState role) const { return picts_[Index(role)]; }
  [[nodiscard]] const TPicture& OverPict() const { return Pict(TImgBtnState::ibsOver); }
  [[nodiscard]] const TPicture& DownPict() const { return Pict(TImgBtnState::ibsDown); }
  [[nodiscard]] const TPicture& UpPict() const { return Pict(TImgBtnState::ibsUp); }
  [[nodiscard]] const TPicture& DisPict() const { return Pict(TImgBtnState::ibsDisabled); }
  // The frames cut from the role's picture; empty when the picture itself is shown.
  [[nodiscard]] const TFrameList& Frames(TImgBtnState role) const { return frames_[Index(role)]; }
  [[nodiscard]] const TFrameList& OverFrames() const { return Frames(TImgBtnState::ibsOver); }
  [[nodiscard]] const TFrameList& DownFrames() const { return Frames(TImgBtnState::ibsDown); }
  [[nodiscard]] const TFrameList& UpFrames() const { return Frames(TImgBtnState::ibsUp); }
  [[nodiscard]] const TFrameList& DisFrames() const { return Frames(TImgBtnState::ibsDisabled); }

  // Rebuilds the frame list of the role `sender` is one of the four pictures of; throws
  // platform::Exception("Invalid picture!") for any other picture.
  void OnChange(const TPicture* sender);
  // Rebuilds `frames` from `picture` at the control's current size (see the header comment);
  // a PNG of neither size shows the dimension message box and leaves the list empty.
  void preprocess(const TPicture& picture, TFrameList& frames);

  // Replaces the displayed picture (the form loader and the window's picture assignments);
  // with AutoSize the control takes its size.
  void ShowPicture(const TPicture& picture);
  [[nodiscard]] const TPicture& Shown() const { return shown_; }

  [[nodiscard]] TImgBtnState VisualState() const { return state_; }
  [[nodiscard]] bool Pressed() const { return pressed_; }
  [[nodiscard]] std::uint32_t FrameIndex() const { return frameIndex_; }
  [[nodiscard]] bool FramesReady() const { return framesReady_; }

  void MouseDown(MouseButton button) override;
  void MouseUp(MouseButton button) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void OnTimer();

  void Paint(TCanvas& target) const override;

 private:
  static constexpr std::size_t kRoles = 4;
  static constexpr std::size_t Index(TImgBtnState role) { return static_cast<std::size_t>(role); }
  void ShowState(TImgBtnState state);

  bool enabled_ = true;
  bool autoSize_ = false;
  std::uint32_t framesCount_ = 1;
  std::uint32_t interval_ = 1000;
  std::array<TPicture, kRoles> picts_;     // indexed by TImgBtnState
  std::array<TFrameList, kRoles> frames_;  // cut from picts_ of the same index
  std::uint32_t frameIndex_ = 0;
  TImgBtnState state_ = TImgBtnState::ibsUp;
  bool pressed_ = false;
  bool framesReady_ = false;
  TPicture shown_;
};

}  // namespace ui
