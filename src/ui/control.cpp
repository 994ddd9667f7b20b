/*
 * Stores a control's state and calls the invalidate handler on real changes: bounds changes call
 * it before and after the store, visibility once, the enabled flag not at all.
 */
#include "ui/control.h"

namespace ui {

void TControl::SetBounds(int left, int top, int width, int height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  Invalidate();  // the place it leaves
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Invalidate();
}

void TControl::SetVisibleFlag(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  Invalidate();
}

void TControl::SetEnabledFlag(bool enabled) {
  enabled_ = enabled;
}

}  // namespace ui
