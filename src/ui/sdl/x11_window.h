#pragma once
// The few X11 calls SDL does not offer: finding a 32-bit visual for per-pixel alpha, telling
// whether a compositor runs, shaping a window from a mask, the pointer's screen position, and
// the keyboard focus where no window manager gives it.
// Xlib stays in x11_window.cpp: its macros clash with other code.
#include <SDL.h>

#include <cstdint>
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
