#include "ui/label.h"

namespace ui {

void TLabel::SetText(const std::string& text) {
  if (text == caption_) return;
  caption_ = text;
  rendered_.reset();
  Invalidate();
}

void TLabel::SetStyle(const TextStyle& style) {
  if (style == style_) return;
  style_ = style;
  rendered_.reset();
  Invalidate();
}

void TLabel::Paint(TCanvas& target) const {
  if (!renderer_ || caption_.empty()) return;
  if (!rendered_) rendered_ = std::make_unique<TCanvas>(renderer_->Render(style_, caption_));
  // Cut to the label's bounds: draw through a canvas of the label's size.
  TCanvas clip(Width(), Height());
  const int x = alignment_ == TAlignment::taRightJustify ? Width() - rendered_->Width() : 0;
  clip.Copy(*rendered_, x, 0);
  target.Blend(clip, Left(), Top());
}

}  // namespace ui
