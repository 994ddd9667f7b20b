#include "ui/sdl/x11_window.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <optional>
#include <string>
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

// The X11 display and window behind an SDL window; none when SDL drives something else.
struct X11Handles {
  Display* display;
  Window window;
};
std::optional<X11Handles> X11Of(SDL_Window* window) {
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return std::nullopt;
  return X11Handles{wm.info.x11.display, wm.info.x11.window};
}

}  // namespace

bool SelectWindowVisual() {
  // Without this SDL's first window surface re-creates the X window with a GL visual, which
  // drops the shape.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  OwnDisplay own;
  XVisualInfo info{};
  bool argb = false, found = false;
  if (own.display) {
    const int screen = DefaultScreen(own.display);
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    const bool compositor =
        XGetSelectionOwner(own.display, XInternAtom(own.display, name.c_str(), False)) != 0;
    argb = compositor && XMatchVisualInfo(own.display, screen, 32, TrueColor, &info);
    const int depth = DefaultDepth(own.display, screen);
    found = argb || (depth >= 24 && XMatchVisualInfo(own.display, screen, depth, TrueColor, &info));
  }
  if (found)
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(info.visualid).c_str());
  else
    SDL_ResetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID);
  return argb;
}

void ApplyShape(SDL_Window* window, const TMask& mask) {
  const auto x11 = X11Of(window);
  if (!x11) return;
  Display* display = x11->display;
  // A 1-bit bitmap, rows padded to bytes, least significant bit first.
  const int stride = (mask.width + 7) / 8;
  std::vector<unsigned char> bits(static_cast<std::size_t>(stride) * mask.height, 0);
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x)
      if (mask.At(x, y)) bits[static_cast<std::size_t>(y) * stride + x / 8] |= 1u << (x % 8);
  const Pixmap pixmap =
      XCreateBitmapFromData(display, x11->window, reinterpret_cast<const char*>(bits.data()),
                            static_cast<unsigned>(mask.width), static_cast<unsigned>(mask.height));
  XShapeCombineMask(display, x11->window, ShapeBounding, 0, 0, pixmap, ShapeSet);
  XFreePixmap(display, pixmap);
  XFlush(display);
}

void TakeFocus(SDL_Window* window) {
  SDL_RaiseWindow(window);
  const auto x11 = X11Of(window);
  if (!x11) return;
  Display* display = x11->display;
  // A window manager announces itself by this property of the root window.
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* value = nullptr;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const bool manager =
      XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                         &format, &count, &after, &value) == Success &&
      count == 1;
  if (value) XFree(value);
  if (manager) return;
  // Focus on a window that is not viewable is an X error, which would end the program.
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, x11->window, &attributes) ||
      attributes.map_state != IsViewable)
    return;
  XSetInputFocus(display, x11->window, RevertToPointerRoot, CurrentTime);
  XFlush(display);
}

DisplayConnection::DisplayConnection(SDL_Window* window) {
  if (const auto x11 = X11Of(window)) display_ = x11->display;
}

int DisplayConnection::Fd() const {
  return display_ ? ConnectionNumber(static_cast<Display*>(display_)) : -1;
}

bool DisplayConnection::HoldsReadEvents() const {
  return display_ && XEventsQueued(static_cast<Display*>(display_), QueuedAlready) > 0;
}

PointerState QueryPointer(SDL_Window* window) {
  PointerState state;
  const auto x11 = X11Of(window);
  if (!x11) return state;
  Window root = 0, child = 0;
  int windowX = 0, windowY = 0;
  unsigned int mask = 0;
  if (XQueryPointer(x11->display, x11->window, &root, &child, &state.x, &state.y, &windowX,
                    &windowY, &mask))
    state.leftDown = (mask & Button1Mask) != 0;
  return state;
}

XPresenter::XPresenter(SDL_Window* window) {
  const auto x11 = X11Of(window);
  if (!x11) return;
  Display* display = x11->display;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, x11->window, &attributes) ||
      attributes.visual->c_class != TrueColor || attributes.depth < 24)
    return;
  display_ = display;
  window_ = x11->window;
  visual_ = attributes.visual;
  depth_ = attributes.depth;
  gc_ = XCreateGC(display, x11->window, 0, nullptr);
}

XPresenter::~XPresenter() {
  if (gc_) XFreeGC(static_cast<Display*>(display_), static_cast<GC>(gc_));
}

void XPresenter::Put(const std::uint32_t* pixels, int width, int height, const TRect& area) {
  if (!gc_ || area.Empty()) return;
  auto* display = static_cast<Display*>(display_);
  // The image only describes the canvas; XPutImage sends the area's rows from it.
  XImage* image =
      XCreateImage(display, static_cast<Visual*>(visual_), static_cast<unsigned>(depth_), ZPixmap,
                   0, reinterpret_cast<char*>(const_cast<std::uint32_t*>(pixels)),
                   static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
  if (!image) return;
  image->byte_order = LSBFirst;  // the words as this (little-endian) machine stores them
  XPutImage(display, window_, static_cast<GC>(gc_), image, area.left, area.top, area.left, area.top,
            static_cast<unsigned>(area.Width()), static_cast<unsigned>(area.Height()));
  image->data = nullptr;  // the canvas owns the pixels
  XDestroyImage(image);
  XFlush(display);
}

}  // namespace ui::sdl
