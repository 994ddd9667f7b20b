#include "ui/sdl/sdl_window.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/main_thread.h"

namespace ui::sdl {
namespace {

std::atomic<bool> quitRequested{false};

void Wake(int fd) {
  const std::uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

}  // namespace

SdlWindow::SdlWindow(TForm& form) : form_(form) {
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  argb_ = SelectWindowVisual();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    throw platform::Exception(std::string("SDL_Init: ") + SDL_GetError());
  window_ =
      SDL_CreateWindow(form.Caption().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       form.Width(), form.Height(), SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
  if (!window_) throw platform::Exception(std::string("SDL_CreateWindow: ") + SDL_GetError());
  display_ = DisplayConnection(window_);
  presenter_ = std::make_unique<XPresenter>(window_);
  // A worker's synchronised call must reach the loop at once and cheaply: an SDL user event
  // would travel through the X server on every downloaded chunk.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) throw platform::Exception("eventfd: " + platform::ErrorText(errno));
  platform::SetMainThreadWakeHook([fd = wakeFd_] { Wake(fd); });
}

SdlWindow::~SdlWindow() {
  platform::SetMainThreadWakeHook(nullptr);
  if (window_) SDL_DestroyWindow(window_);
  ::close(wakeFd_);
}

void SdlWindow::Show() {
  SDL_ShowWindow(window_);
  shown_ = true;
  // Without a compositor a half-transparent shadow would show as a solid dark band: the
  // shape then keeps only the mostly opaque pixels.
  ApplyShape(window_, form_.WindowShape(argb_ ? 1 : 128));
  form_.Invalidate();
  Present();
}

void SdlWindow::Quit() {
  quitRequested = true;
  Wake(wakeFd_);
}

void SdlWindow::RequestClose() {
  if (onCloseRequest_)
    onCloseRequest_();
  else
    quitRequested = true;
}

void SdlWindow::PresentNow() {
  if (shown_) Present();
}

void SdlWindow::Redraw() {
  if (!shown_) return;
  form_.Invalidate();
  Present();
}

void SdlWindow::Minimise() {
  SDL_MinimizeWindow(window_);
}

void PresentCanvas(SDL_Window* window, XPresenter* presenter, const TCanvas& canvas,
                   const TRect& area) {
  if (presenter && presenter->Usable()) {
    presenter->Put(canvas.Pixels().data(), canvas.Width(), canvas.Height(), area);
    return;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface) return;
  const TRect r = area.Intersect({0, 0, surface->w, surface->h});
  SDL_LockSurface(surface);
  for (int y = r.top; y < r.bottom; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                 std::ptrdiff_t{y} * surface->pitch);
    const Pixel* source = canvas.Pixels().data() + static_cast<std::size_t>(y) * canvas.Width();
    for (int x = r.left; x < r.right; ++x)
      row[x] = SDL_MapRGB(surface->format, RedOf(source[x]), GreenOf(source[x]), BlueOf(source[x]));
  }
  SDL_UnlockSurface(surface);
  const SDL_Rect changed{r.left, r.top, r.Width(), r.Height()};
  SDL_UpdateWindowSurfaceRects(window, &changed, 1);
}

void SdlWindow::Present() {
  const TRect area = form_.Compose();
  if (area.Empty()) return;
  lastPresent_ = std::chrono::steady_clock::now();
  PresentCanvas(window_, presenter_.get(), form_.Canvas(), area);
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
      RequestClose();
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
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) RequestClose();
      break;
    default:
      break;
  }
}

bool SdlWindow::WaitForInput(int timeoutMs) {
  if (display_.Fd() < 0) {
    SDL_WaitEventTimeout(nullptr, timeoutMs);
    return true;
  }
  pollfd fds[2] = {{display_.Fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  const int ready = ::poll(fds, 2, timeoutMs);
  woken_ = ready > 0 && (fds[1].revents & POLLIN);
  // An interrupting signal may be SDL's own quit signal, which its event pump turns into an
  // event.
  return ready < 0 || (ready > 0 && fds[0].revents != 0);
}

void SdlWindow::Run() {
  // SDL's event pump also does SDL's own deferred work (a quit signal's event, focus changes
  // it holds back): it runs at least this often while the connection is quiet.
  constexpr auto kPumpInterval = std::chrono::milliseconds(100);
  std::chrono::steady_clock::time_point lastPump{};
  bool displayInput = true;
  while (!quitRequested) {
    // A worker waits on its synchronised calls: they come first, and a wake-up that brought
    // only them does not touch the X connection.
    platform::PumpMainThread();
    // The wake-up is cleared only after the calls ran, so that the waiting worker goes on
    // first; a call that came in between lost its wake-up here and runs at the second pump.
    if (woken_) {
      std::uint64_t count = 0;
      (void)!::read(wakeFd_, &count, sizeof count);
      woken_ = false;
      platform::PumpMainThread();
    }
    const auto now = std::chrono::steady_clock::now();
    form_.RunTimers(now);
    // A download changes the labels and bars with every chunk: drawing each change would hold
    // up the worker, so frames come at most every kFrame.
    const auto nextFrame = lastPresent_ + kFrame;
    if (now >= nextFrame) Present();
    if (dragging_) {
      FollowDrag();
      displayInput = true;
    }
    // A frame's flush and the replies to our own requests can carry events into Xlib's queue,
    // where a poll on the connection would not see them. Pumping only then, and not after
    // every frame, spares the loop an empty read of the connection or two per frame.
    if (displayInput || now - lastPump >= kPumpInterval || display_.HoldsReadEvents()) {
      SDL_PumpEvents();
      lastPump = now;
    }
    bool handled = false;
    SDL_Event event;
    while (!quitRequested &&
           SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      HandleEvent(event);
      handled = true;
    }
    // The handlers may have made requests of their own: look again before sleeping.
    displayInput = handled;
    if (handled || quitRequested) continue;
    auto due = form_.NextTimer();
    if (now < nextFrame) due = std::min(due, nextFrame);  // a change held back shows then
    // Rounded up: a wait rounded down to 0 ms would spin through the last millisecond.
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    int timeout = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 100));
    if (dragging_) timeout = std::min(timeout, 10);
    displayInput = WaitForInput(timeout);
  }
}

}  // namespace ui::sdl
