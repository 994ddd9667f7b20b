#pragma once
// The few X11 calls SDL does not offer: finding a 32-bit visual for per-pixel alpha, telling
// whether a compositor runs, shaping a window from a mask, and the pointer's screen position.
// Xlib stays in x11_window.cpp: its macros clash with other code.
#include <SDL.h>

#include <optional>

#include "ui/form.h"

namespace ui::sdl {

// The id of a 32-bit TrueColor visual of the default screen of `display` (":N" or $DISPLAY),
// or nothing.
[[nodiscard]] std::optional<unsigned long> FindArgbVisual();
// True when a compositing manager owns _NET_WM_CM_S0.
[[nodiscard]] bool CompositorRunning();
// Sets the window's bounding shape to the set pixels of `mask`.
void ApplyShape(SDL_Window* window, const TMask& mask);

// The file descriptor of the window's X connection, or -1 when it is not an X11 window.
[[nodiscard]] int DisplayConnectionFd(SDL_Window* window);

struct PointerState {
  int x = 0, y = 0;  // on the screen
  bool leftDown = false;
};
// Asks the X server where the pointer is. SDL's global mouse state is cached and refreshed
// only by raw input events, which synthetic and some remote pointers never send.
[[nodiscard]] PointerState QueryPointer(SDL_Window* window);

}  // namespace ui::sdl
