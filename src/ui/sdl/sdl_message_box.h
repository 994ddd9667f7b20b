#pragma once
// Message boxes as SDL dialogs: their own top-level window titled with the caption, modal on
// the main thread (other threads reach it through platform::ShowMessageBox, which waits).
#include "platform/message_box.h"

namespace ui::sdl {

class SdlMessageBoxSink : public platform::MessageBoxSink {
 public:
  void Show(const platform::BoxMessage& box) override;
};

}  // namespace ui::sdl
