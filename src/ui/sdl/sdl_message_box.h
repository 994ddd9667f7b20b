#pragma once
// Message boxes as SDL dialogs: their own top-level window titled with the caption, modal on
// the main thread (other threads reach it through platform::ShowMessageBox, which waits).
#include <functional>

#include "platform/message_box.h"

namespace ui::sdl {

class SdlMessageBoxSink : public platform::MessageBoxSink {
 public:
  void Show(const platform::BoxMessage& box) override;
  // Runs on the main thread before every box: the window shows its latest frame there, since
  // the box holds up its loop (frames are paced, so the last change may not be drawn yet).
  void BeforeShow(std::function<void()> beforeShow) { beforeShow_ = std::move(beforeShow); }

 private:
  std::function<void()> beforeShow_;
};

}  // namespace ui::sdl
