#pragma once
// TImage: a picture at the form's position (the skin's background).
#include "platform/png_image.h"
#include "ui/control.h"

namespace ui {

class TImage : public TControl {
 public:
  explicit TImage(std::string name) : TControl(std::move(name)) {}
  // With AutoSize the control takes the picture's size.
  void SetPicture(const platform::PngImage& picture, bool autoSize = true) {
    picture_ = picture;
    if (autoSize)
      SetBounds(Left(), Top(), static_cast<int>(picture.Width()),
                static_cast<int>(picture.Height()));
    Invalidate();
  }
  [[nodiscard]] const platform::PngImage& Picture() const { return picture_; }
  void Paint(TCanvas& target) const override { target.DrawImage(picture_, Left(), Top(), true); }

 private:
  platform::PngImage picture_;
};

}  // namespace ui
