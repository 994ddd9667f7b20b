#pragma once
// The few X11 calls SDL does not offer: choosing the window's visual (32-bit with per-pixel
// alpha where a compositor runs), shaping a window from a mask, the pointer's screen position, and
// the keyboard focus where no window manager gives it.
// Xlib stays in x11_window.cpp: its macros clash with other code.
#include <SDL.h>

#include <cstdint>

#include "ui/form.h"

namespace ui::sdl {

// Chooses the visual of the next window SDL creates (never a GL one) and returns whether its
// pixels carry alpha: a 32-bit TrueColor visual where a compositor blends windows, else a
// TrueColor one of the screen's depth. Left to itself SDL prefers a DirectColor visual where the
// server offers one (Xvfb and many Xorg drivers do), which XPresenter does not draw on.
[[nodiscard]] bool SelectWindowVisual();
// Sets the window's bounding shape to the set pixels of `mask`.
void ApplyShape(SDL_Window* window, const TMask& mask);

// Puts canvas pixels (premultiplied ARGB words, which both the 24- and 32-bit TrueColor
// visuals take as they are) straight into the window, without waiting for the X server:
// SDL's window surface waits for a round trip on every update, and a worker's next display
// call would wait behind it.
class XPresenter {
 public:
  explicit XPresenter(SDL_Window* window);
  ~XPresenter();
  XPresenter(const XPresenter&) = delete;
  XPresenter& operator=(const XPresenter&) = delete;
  // False when the window is no X11 window (nothing is drawn then).
  [[nodiscard]] bool Usable() const { return gc_ != nullptr; }
  // Sends the `area` part of a `width` x `height` canvas to the same place in the window.
  void Put(const std::uint32_t* pixels, int width, int height, const TRect& area);

 private:
  void* display_ = nullptr;  // Display*
  unsigned long window_ = 0;
  void* visual_ = nullptr;  // Visual*
  int depth_ = 0;
  void* gc_ = nullptr;  // GC
};

// Raises the shown window and sends it the keys. A window manager gives the focus as it sees
// fit, and SDL_RaiseWindow asks it to; without one the window takes the focus itself, which
// returns to the window under the pointer once the window is gone.
void TakeFocus(SDL_Window* window);

// A window's X connection as an event loop watches it. Found once: the loop asks on every turn.
class DisplayConnection {
 public:
  DisplayConnection() = default;
  explicit DisplayConnection(SDL_Window* window);
  // The connection's file descriptor, or -1 when the window is not an X11 window.
  [[nodiscard]] int Fd() const;
  // True when Xlib has read events from the connection that SDL has not taken yet. Xlib reads
  // the connection on a flush and while it waits for a reply, and a poll on the descriptor no
  // longer sees what it read.
  [[nodiscard]] bool HoldsReadEvents() const;

 private:
  void* display_ = nullptr;  // Display*
};

struct PointerState {
  int x = 0, y = 0;  // on the screen
  bool leftDown = false;
};
// Asks the X server where the pointer is. SDL's global mouse state is cached and refreshed
// only by raw input events, which synthetic and some remote pointers never send.
[[nodiscard]] PointerState QueryPointer(SDL_Window* window);

}  // namespace ui::sdl
