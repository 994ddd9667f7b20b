#pragma once
// TForm: the skinned window's content without a window: the backdrop picture, the controls in
// form order, the composed canvas, the window shape, the drag mask, pointer routing and the
// buttons' timers. The window backend feeds it pointer events and clock ticks and presents its
// canvas. Main thread only.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/png_image.h"
#include "ui/control.h"
#include "ui/img_btn.h"

namespace ui {

// A hidden container of the form ("Panel1"); it draws nothing.
class TPanel : public TControl {
 public:
  using TControl::TControl;
  void Paint(TCanvas&) const override {}
};

// One byte per pixel of the form: 0 or 1.
struct TMask {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bits;
  [[nodiscard]] bool At(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           bits[static_cast<std::size_t>(y) * width + x] != 0;
  }
};

enum class HitResult { kNothing, kControl, kDrag };

class TForm {
 public:
  TForm(std::string caption, int width, int height);

  [[nodiscard]] const std::string& Caption() const { return caption_; }
  [[nodiscard]] int Width() const { return width_; }
  [[nodiscard]] int Height() const { return height_; }

  // Takes the control; returns it for further set-up.
  template <class T>
  T& Add(std::unique_ptr<T> control) {
    T& ref = *control;
    ref.SetInvalidateHandler([this, &ref] { dirty_ = dirty_.Union(ref.Bounds()); });
    if (auto* button = dynamic_cast<TImgBtn*>(&ref)) timers_.push_back({button, {}});
    controls_.push_back(std::move(control));
    return ref;
  }
  [[nodiscard]] TControl* Find(const std::string& name) const;
  template <class T>
  [[nodiscard]] T* FindAs(const std::string& name) const {
    return dynamic_cast<T*>(Find(name));
  }
  [[nodiscard]] const std::vector<std::unique_ptr<TControl>>& Controls() const { return controls_; }

  // The backdrop (image −1): drawn first, with its transparency.
  void SetBackdrop(const platform::PngImage& image);

  // The controls' shape: Panel1's rectangle, every visible control's but `background`, less
  // the pixels of image buttons whose shown picture has alpha 0 (toggled, as a region XOR).
  // Computed once after the pictures are in place.
  void BuildRegion(const std::string& panelName, const std::string& backgroundName);
  // The drag mask: visible controls with a non-zero Tag that are not image buttons.
  void BuildDragMask();
  [[nodiscard]] const TMask& Region() const { return region_; }
  [[nodiscard]] const TMask& DragMask() const { return dragMask_; }
  // The window's shape: backdrop pixels with alpha of at least `minAlpha` (1: every visible
  // pixel) plus the controls' region.
  [[nodiscard]] TMask WindowShape(int minAlpha = 1) const;

  // What a press at (x, y) in form pixels does: nothing (outside the shape), a control's
  // press, or a drag of the window.
  [[nodiscard]] HitResult HitTest(int x, int y) const;

  // Pointer events in form pixels. Returns true while a drag should follow the pointer.
  void MouseMove(int x, int y);
  bool MouseDown(int x, int y, MouseButton button);
  void MouseUp(int x, int y, MouseButton button);
  // Runs the timers of the image buttons that are due at `now`.
  void RunTimers(std::chrono::steady_clock::time_point now);
  // The earliest time a timer is due (never, when the form has none).
  [[nodiscard]] std::chrono::steady_clock::time_point NextTimer() const;

  // Recomposes the part of the canvas that changed; returns that part (empty: nothing did).
  TRect Compose();
  [[nodiscard]] const TCanvas& Canvas() const { return canvas_; }
  void Invalidate() { dirty_ = {0, 0, width_, height_}; }

 private:
  [[nodiscard]] TControl* ControlAt(int x, int y) const;

  std::string caption_;
  int width_, height_;
  std::vector<std::unique_ptr<TControl>> controls_;
  platform::PngImage backdrop_;
  // The backdrop as canvas pixels, converted once: a changed part starts from a copy of it.
  TCanvas backdropPixels_;
  TCanvas canvas_;
  TRect dirty_;
  TMask region_, dragMask_;
  TControl* hovered_ = nullptr;
  TControl* pressed_ = nullptr;
  // The image buttons' timers, found once: the loop asks for them on every turn.
  struct Timer {
    TImgBtn* button;
    std::chrono::steady_clock::time_point due;  // the epoch: at the first turn
  };
  std::vector<Timer> timers_;
};

}  // namespace ui
