#pragma once
// Message boxes of the window: drawn in the skin where they can be (ui/sdl/skinned_box.h),
// SDL's own dialog where they cannot (no font yet, no display for a window). Either is its own
// top-level window titled with the caption and modal on the main thread; other threads reach
// it through platform::ShowMessageBox, which waits. Every box is also written to stderr.
#include <functional>
#include <string>

#include "platform/message_box.h"
#include "ui/text_renderer.h"

namespace ui::sdl {

class SdlWindow;

// The window's current language, asked at every box.
struct BoxLanguage {
  std::string face;          // of the language's font; "" takes the program's first font
  std::string locale = "C";  // whose messages name error numbers (resources::MessageLocale)
};

class SdlMessageBoxSink : public platform::MessageBoxSink {
 public:
  void Show(const platform::BoxMessage& box) override;
  // Runs on the main thread before every box: the window shows its latest frame there, since
  // the box holds up its loop (frames are paced, so the last change may not be drawn yet).
  void BeforeShow(std::function<void()> beforeShow) { beforeShow_ = std::move(beforeShow); }

  // What the skinned boxes are drawn with: the window's text renderer (null: SDL's boxes
  // only), its language, and the window they are centred on and keep drawn (null: the
  // screen). Both must outlive the boxes or be taken back with UseSkin({}).
  struct Skin {
    TextRenderer* renderer = nullptr;
    std::function<BoxLanguage()> language;
    SdlWindow* owner = nullptr;
  };
  void UseSkin(Skin skin) { skin_ = std::move(skin); }

 private:
  std::function<void()> beforeShow_;
  Skin skin_;
};

}  // namespace ui::sdl
