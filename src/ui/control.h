#pragma once
// TControl: what every control of the form shares: name, bounds, visibility, enabled flag and
// tag, a paint onto the form's canvas and a way to ask the form for a repaint. Main thread.
#include <functional>
#include <string>

#include "ui/canvas.h"

namespace ui {

enum class MouseButton { kLeft, kRight, kMiddle };

class TControl {
 public:
  explicit TControl(std::string name) : name_(std::move(name)) {}
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  [[nodiscard]] const std::string& Name() const { return name_; }
  [[nodiscard]] TRect Bounds() const { return {left_, top_, left_ + width_, top_ + height_}; }
  [[nodiscard]] int Left() const { return left_; }
  [[nodiscard]] int Top() const { return top_; }
  [[nodiscard]] int Width() const { return width_; }
  [[nodiscard]] int Height() const { return height_; }
  void SetBounds(int left, int top, int width, int height);
  [[nodiscard]] bool Visible() const { return visible_; }
  void SetVisibleFlag(bool visible);
  [[nodiscard]] bool EnabledFlag() const { return enabled_; }
  void SetEnabledFlag(bool enabled);
  [[nodiscard]] int Tag() const { return tag_; }
  void SetTagValue(int tag) { tag_ = tag; }

  // Draws the control at its bounds onto the form's canvas.
  virtual void Paint(TCanvas& target) const = 0;
  // The form is told when the control's look changed.
  void SetInvalidateHandler(std::function<void()> handler) { invalidate_ = std::move(handler); }

  // Mouse events the form routes to the control under the pointer; the platform's click
  // fires on a left release over the control that was pressed.
  virtual void MouseDown(MouseButton) {}
  virtual void MouseUp(MouseButton) {}
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
  std::function<void()> OnClick;

 protected:
  void Invalidate() const {
    if (invalidate_) invalidate_();
  }

 private:
  std::string name_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  int tag_ = 0;
  std::function<void()> invalidate_;
};

}  // namespace ui
