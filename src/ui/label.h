#pragma once
// TLabel: one line of text at the form's position, left- or right-aligned in its bounds and cut
// to them. The status, size and speed lines implement the engine's label view.
#include <memory>
#include <string>

#include "engine/ui_port.h"
#include "ui/control.h"
#include "ui/text_renderer.h"

namespace ui {

enum class TAlignment { taLeftJustify, taRightJustify };

class TLabel : public TControl, public engine::LabelView {
 public:
  explicit TLabel(std::string name) : TControl(std::move(name)) {}

  void SetText(const std::string& text) override;
  void SetTag(int tag) override { SetTagValue(tag); }
  void SetVisible(bool visible) override { SetVisibleFlag(visible); }
  [[nodiscard]] const std::string& Caption() const { return caption_; }

  void SetStyle(const TextStyle& style);
  [[nodiscard]] const TextStyle& Style() const { return style_; }
  void SetAlignment(TAlignment alignment) { alignment_ = alignment; }
  // The renderer must outlive the label; without one the label draws nothing.
  void SetRenderer(TextRenderer* renderer) { renderer_ = renderer; }

  void Paint(TCanvas& target) const override;

 private:
  std::string caption_;
  TextStyle style_;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  TextRenderer* renderer_ = nullptr;
  // The last rendered line, reused until text or style change.
  mutable std::unique_ptr<TCanvas> rendered_;
};

}  // namespace ui
