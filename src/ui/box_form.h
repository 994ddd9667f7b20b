#pragma once
// The message box in the default skin's look, as a form: a night-blue panel with a gold
// hairline rim and a soft shadow, the caption in a header band, the icon's glyph, the wrapped
// text in parchment, and an OK button with the up, over and down looks of the window's plates.
// No window system here: the backend shows the form (ui/sdl/skinned_box.h) and feeds it the
// pointer; the form tells presses on the button from drags of the panel. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/message_box.h"
#include "ui/box_layout.h"
#include "ui/form.h"
#include "ui/text_renderer.h"

namespace ui {

inline constexpr const char* kBoxOkButton = "OkBtn";

// Text sizes of the box, in pixels.
struct BoxTextSizes {
  int caption = 15;
  int text = 14;
  int button = 13;
  int leading = 3;  // added to the tallest line for the line height
};

struct BoxForm {
  // The box's content: its caption is the window's title. Null when the renderer draws no
  // text in the face (no font): the box cannot be drawn then.
  std::unique_ptr<TForm> form;
  BoxLayout layout;
};

// The form for `box` with its text drawn by `renderer` in `face`; `ok` runs on a click of the
// OK button. Control characters of the caption and text are shown escaped, line feeds of the
// text excepted (platform::EscapeControls). The renderer is only used while building.
[[nodiscard]] BoxForm BuildBoxForm(const platform::BoxMessage& box, TextRenderer& renderer,
                                   const std::string& face, std::function<void()> ok,
                                   const BoxTextSizes& sizes = {}, const BoxMetrics& metrics = {});

}  // namespace ui
