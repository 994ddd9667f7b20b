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

  // Copy the picture into the role and rebuild that role's frame list.
  void SetOverPict(const TPicture& picture);
  void SetDownPict(const TPicture& picture);
  void SetUpPict(const TPicture& picture);
  void SetDisPict(const TPicture& picture);
  [[nodiscard]] const TPicture& OverPict() const { return overPict_; }
  [[nodiscard]] const TPicture& DownPict() const { return downPict_; }
  [[nodiscard]] const TPicture& UpPict() const { return upPict_; }
  [[nodiscard]] const TPicture& DisPict() const { return disPict_; }
  [[nodiscard]] const TFrameList& OverFrames() const { return overFrames_; }
  [[nodiscard]] const TFrameList& DownFrames() const { return downFrames_; }
  [[nodiscard]] const TFrameList& UpFrames() const { return upFrames_; }
  [[nodiscard]] const TFrameList& DisFrames() const { return disFrames_; }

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
  void ShowState(TImgBtnState state);

  bool enabled_ = true;
  bool autoSize_ = false;
  std::uint32_t framesCount_ = 1;
  std::uint32_t interval_ = 1000;
  TPicture overPict_, downPict_, upPict_, disPict_;
  TFrameList overFrames_, downFrames_, upFrames_, disFrames_;
  std::uint32_t frameIndex_ = 0;
  TImgBtnState state_ = TImgBtnState::ibsUp;
  bool pressed_ = false;
  bool framesReady_ = false;
  TPicture shown_;
};

}  // namespace ui
