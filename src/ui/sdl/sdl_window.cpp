#include "ui/sdl/sdl_window.h"

#include <atomic>
#include <cstring>
#include <string>

#include "platform/exception.h"
#include "platform/main_thread.h"
#include "ui/sdl/x11_window.h"

namespace ui::sdl {
namespace {
std::atomic<bool> quitRequested{false};
}

SdlWindow::SdlWindow(TForm& form) : form_(form) {
  // Without this the first surface re-creates the X window with a GL visual and drops the shape.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (CompositorRunning()) {
    if (auto visual = FindArgbVisual()) {
      SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(*visual).c_str());
      argb_ = true;
    }
  }
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    throw platform::Exception(std::string("SDL_Init: ") + SDL_GetError());
  window_ =
      SDL_CreateWindow(form.Caption().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       form.Width(), form.Height(), SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
  if (!window_) throw platform::Exception(std::string("SDL_CreateWindow: ") + SDL_GetError());
  wakeEvent_ = SDL_RegisterEvents(1);
  platform::SetMainThreadWakeHook([event = wakeEvent_] {
    SDL_Event wake{};
    wake.type = event;
    SDL_PushEvent(&wake);
  });
}

SdlWindow::~SdlWindow() {
  platform::SetMainThreadWakeHook(nullptr);
  if (window_) SDL_DestroyWindow(window_);
}

void SdlWindow::Show() {
  SDL_ShowWindow(window_);
  // Without a compositor a half-transparent shadow would show as a solid dark band: the
  // shape then keeps only the mostly opaque pixels.
  ApplyShape(window_, form_.WindowShape(argb_ ? 1 : 128));
  form_.Invalidate();
  Present();
}

void SdlWindow::Quit() {
  quitRequested = true;
  SDL_Event wake{};
  wake.type = wakeEvent_;
  SDL_PushEvent(&wake);
}

void SdlWindow::Minimise() {
  SDL_MinimizeWindow(window_);
}

void SdlWindow::Present() {
  if (!form_.Compose()) return;
  lastPresent_ = std::chrono::steady_clock::now();
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  const TCanvas& canvas = form_.Canvas();
  SDL_LockSurface(surface);
  const int width = std::min(canvas.Width(), surface->w);
  // Canvas pixels are premultiplied ARGB words: what a compositor wants, and without one the
  // X server ignores the alpha byte and the shape hides what alpha would (edges show their
  // darkened colour). Both 32-bit layouts take whole rows as they are.
  const bool sameLayout = surface->format->format == SDL_PIXELFORMAT_ARGB8888 ||
                          surface->format->format == SDL_PIXELFORMAT_RGB888;
  for (int y = 0; y < std::min(canvas.Height(), surface->h); ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                 y * surface->pitch);
    const Pixel* source = canvas.Pixels().data() + static_cast<std::size_t>(y) * canvas.Width();
    if (sameLayout) {
      std::memcpy(row, source, static_cast<std::size_t>(width) * sizeof(Pixel));
      continue;
    }
    for (int x = 0; x < width; ++x)
      row[x] = SDL_MapRGB(surface->format, RedOf(source[x]), GreenOf(source[x]),
                          BlueOf(source[x]));
  }
  SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(window_);
}

void SdlWindow::FollowDrag() {
  const PointerState pointer = QueryPointer(window_);
  if (!pointer.leftDown) {
    dragging_ = false;
    return;
  }
  SDL_SetWindowPosition(window_, pointer.x - dragOffsetX_, pointer.y - dragOffsetY_);
}

namespace {
MouseButton ButtonOf(Uint8 b) {
  if (b == SDL_BUTTON_LEFT) return MouseButton::kLeft;
  if (b == SDL_BUTTON_RIGHT) return MouseButton::kRight;
  return MouseButton::kMiddle;
}
}  // namespace

void SdlWindow::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      quitRequested = true;
      break;
    case SDL_MOUSEMOTION:
      form_.MouseMove(event.motion.x, event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (form_.MouseDown(event.button.x, event.button.y, ButtonOf(event.button.button))) {
        // Dragging follows the pointer's screen position: exact with or without a window
        // manager.
        const PointerState pointer = QueryPointer(window_);
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(window_, &wx, &wy);
        dragOffsetX_ = pointer.x - wx;
        dragOffsetY_ = pointer.y - wy;
        dragging_ = true;
        SDL_CaptureMouse(SDL_TRUE);
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (dragging_ && event.button.button == SDL_BUTTON_LEFT) {
        dragging_ = false;
        SDL_CaptureMouse(SDL_FALSE);
      }
      form_.MouseUp(event.button.x, event.button.y, ButtonOf(event.button.button));
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_RESTORED ||
          event.window.event == SDL_WINDOWEVENT_SHOWN)
        form_.Invalidate();
      if (event.window.event == SDL_WINDOWEVENT_LEAVE) form_.MouseMove(-1, -1);
      break;
    default:
      break;
  }
}

void SdlWindow::Run() {
  while (!quitRequested) {
    const auto now = std::chrono::steady_clock::now();
    form_.RunTimers(now);
    // A download changes the labels and bars with every chunk: drawing each change would hold
    // up the worker waiting on its synchronised calls, so frames come at most at kFrame.
    const auto nextFrame = lastPresent_ + kFrame;
    if (now >= nextFrame) Present();
    auto due = form_.NextTimer();
    if (now < nextFrame) due = std::min(due, nextFrame);  // a change held back shows then
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now);
    int timeout = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 1, 100));
    if (dragging_) timeout = 10;
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, timeout)) {
      do {
        if (event.type != wakeEvent_) HandleEvent(event);
      } while (!quitRequested && SDL_PollEvent(&event));
    }
    if (dragging_) FollowDrag();
    platform::PumpMainThread();
  }
}

}  // namespace ui::sdl
