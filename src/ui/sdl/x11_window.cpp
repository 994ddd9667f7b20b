#include "ui/sdl/x11_window.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <vector>

namespace ui::sdl {
namespace {

// A display connection of our own for the queries made before SDL opens its own.
struct OwnDisplay {
  OwnDisplay() : display(XOpenDisplay(nullptr)) {}
  ~OwnDisplay() {
    if (display) XCloseDisplay(display);
  }
  Display* display;
};

}  // namespace

std::optional<unsigned long> FindArgbVisual() {
  OwnDisplay own;
  if (!own.display) return std::nullopt;
  XVisualInfo info{};
  if (!XMatchVisualInfo(own.display, DefaultScreen(own.display), 32, TrueColor, &info))
    return std::nullopt;
  return info.visualid;
}

bool CompositorRunning() {
  OwnDisplay own;
  if (!own.display) return false;
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(own.display));
  const Atom atom = XInternAtom(own.display, name.c_str(), False);
  return XGetSelectionOwner(own.display, atom) != 0;
}

void ApplyShape(SDL_Window* window, const TMask& mask) {
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return;
  Display* display = wm.info.x11.display;
  // A 1-bit bitmap, rows padded to bytes, least significant bit first.
  const int stride = (mask.width + 7) / 8;
  std::vector<char> bits(static_cast<std::size_t>(stride) * mask.height, 0);
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x)
      if (mask.At(x, y)) bits[static_cast<std::size_t>(y) * stride + x / 8] |= char(1 << (x % 8));
  const Pixmap pixmap =
      XCreateBitmapFromData(display, wm.info.x11.window, bits.data(),
                            static_cast<unsigned>(mask.width), static_cast<unsigned>(mask.height));
  XShapeCombineMask(display, wm.info.x11.window, ShapeBounding, 0, 0, pixmap, ShapeSet);
  XFreePixmap(display, pixmap);
  XFlush(display);
}

int DisplayConnectionFd(SDL_Window* window) {
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return -1;
  return ConnectionNumber(wm.info.x11.display);
}

PointerState QueryPointer(SDL_Window* window) {
  PointerState state;
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return state;
  Window root = 0, child = 0;
  int windowX = 0, windowY = 0;
  unsigned int mask = 0;
  if (XQueryPointer(wm.info.x11.display, wm.info.x11.window, &root, &child, &state.x, &state.y,
                    &windowX, &windowY, &mask))
    state.leftDown = (mask & Button1Mask) != 0;
  return state;
}

}  // namespace ui::sdl
