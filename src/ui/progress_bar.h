#pragma once
// TALProgressBar: the skinned progress bar, drawn entirely from pictures: an opaque background,
// the full bar revealed in proportion to Position, a peak riding on the moving edge, and an
// optional decoration on top. Every setter repaints at once into Buffer, which reaches the
// form's canvas in one copy. Main thread only.
//
// Worked example: Min 0, Max 100, width 512, Position 1: f = 1 × 512 / 100 = 5 (truncated);
// a 9 × 8 peak on an 8-pixel bar filling left to right goes into (f − 4, 0, f + 4, 8).
#include <cstdint>

#include "engine/ui_port.h"
#include "platform/png_image.h"
#include "ui/control.h"

namespace ui {

enum class TProgressDirection {
  pdLeftToRight = 0,
  pdRightToLeft = 1,
  pdBottomToTop = 2,
  pdTopToBottom = 3
};

class TALProgressBar : public TControl, public engine::ProgressBarView {
 public:
  explicit TALProgressBar(std::string name);

  // Copies and drops the copy's transparency; the control takes the image's size.
  void SetBackground(const platform::PngImage& image);
  // Copies and drops the copy's transparency.
  void SetBar(const platform::PngImage& image);
  // Copy, transparency kept.
  void SetPeak(const platform::PngImage& image);
  void SetDecoration(const platform::PngImage& image);
  void SetPeakX(std::int32_t x);
  void SetPeakY(std::int32_t y);
  void SetDecorX(std::int32_t x);
  void SetDecorY(std::int32_t y);
  void SetMin(std::int64_t value);
  void SetMax(std::int64_t value) override;
  void SetPosition(std::int64_t value) override;
  void SetProgressDirection(TProgressDirection direction);

  [[nodiscard]] std::int64_t Position() const override { return position_; }
  [[nodiscard]] std::int64_t Max() const override { return max_; }
  [[nodiscard]] std::int64_t Min() const { return min_; }
  [[nodiscard]] TProgressDirection Direction() const { return direction_; }

  // Pictures as the form loader reads them: straight into the control, transparency kept,
  // size unchanged, no repaint.
  platform::PngImage& BackgroundImage() { return background_; }
  platform::PngImage& BarImage() { return bar_; }
  platform::PngImage& PeakImage() { return peak_; }
  platform::PngImage& DecorationImage() { return decoration_; }

  // Recomposes Buffer from the properties and asks the form for a repaint.
  void Paint();
  // The filled length for the current properties (0 when nothing is filled).
  [[nodiscard]] std::int64_t FilledLength() const;
  // Where the peak is drawn; empty when it is not.
  [[nodiscard]] TRect PeakRect() const;
  [[nodiscard]] const TCanvas& Buffer() const { return buffer_; }

  void Paint(TCanvas& target) const override;

 private:
  TProgressDirection direction_ = TProgressDirection::pdLeftToRight;
  platform::PngImage background_, bar_, decoration_, peak_;
  std::int32_t decorX_ = 0, decorY_ = 0, peakX_ = 0, peakY_ = 0;
  std::int64_t min_ = 0, max_ = 100, position_ = 0;
  TCanvas buffer_;
};

}  // namespace ui
