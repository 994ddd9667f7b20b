#pragma once
// The skinned message box on SDL2 (X11): the box's form (ui/box_form.h) in a small borderless
// window of its own, titled with the caption, centred on the updater's window (on the screen
// while that is not shown), with per-pixel alpha where a compositor runs and cut to the panel's
// shape otherwise. The panel drags the box; OK, Return, Escape and a window manager's close
// close it.
//
// Modal on the main thread: the box runs its own event loop until it is closed. Meanwhile the
// updater's window is redrawn where it is uncovered and takes no pointer or key input, its
// other events (a window manager's close) wait for its own loop, and no other main-thread call
// runs: a worker's display changes and boxes wait, as under SDL's own box. A terminate request
// (SIGTERM or SIGINT, SDL's quit event) waits for nobody: it closes the box and goes to the
// updater's window as a close from outside (SdlWindow::RequestClose), or, without a window,
// stays in SDL's queue for whoever reads it next.
#include <string>

#include "platform/message_box.h"
#include "ui/sdl/sdl_window.h"
#include "ui/text_renderer.h"

namespace ui::sdl {

// Shows `box` with its text drawn by `renderer` in `face` and returns true once it has been
// closed; returns false at once, having shown nothing, when it cannot be drawn: no font draws
// text in that face, or no X11 window can be made. `owner` is the updater's window, or null.
// Main thread.
[[nodiscard]] bool ShowSkinnedBox(const platform::BoxMessage& box, TextRenderer& renderer,
                                  const std::string& face, SdlWindow* owner);

}  // namespace ui::sdl
