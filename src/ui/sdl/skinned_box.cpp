#include "ui/sdl/skinned_box.h"

#include <poll.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ui/box_form.h"
#include "ui/sdl/x11_window.h"

namespace ui::sdl {
namespace {

// SDL's video for the box's lifetime: shared with the updater's window when there is one.
struct VideoSession {
  VideoSession() : ready(SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {}
  ~VideoSession() {
    if (ready) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  VideoSession(const VideoSession&) = delete;
  VideoSession& operator=(const VideoSession&) = delete;
  bool ready;
};

// The window an event is for; 0 for events of no window.
Uint32 WindowOf(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      return event.window.windowID;
    case SDL_MOUSEMOTION:
      return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return event.button.windowID;
    case SDL_MOUSEWHEEL:
      return event.wheel.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return event.key.windowID;
    case SDL_TEXTEDITING:
      return event.edit.windowID;
    case SDL_TEXTINPUT:
      return event.text.windowID;
    default:
      return 0;
  }
}

bool IsInput(Uint32 type) {
  switch (type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTEDITING:
    case SDL_TEXTINPUT:
      return true;
    default:
      return false;
  }
}

bool Uncovers(Uint8 windowEvent) {
  return windowEvent == SDL_WINDOWEVENT_EXPOSED || windowEvent == SDL_WINDOWEVENT_SHOWN ||
         windowEvent == SDL_WINDOWEVENT_RESTORED;
}

MouseButton ButtonOf(Uint8 b) {
  if (b == SDL_BUTTON_LEFT) return MouseButton::kLeft;
  if (b == SDL_BUTTON_RIGHT) return MouseButton::kRight;
  return MouseButton::kMiddle;
}

class BoxWindow {
 public:
  BoxWindow(TForm& form, SdlWindow* owner, bool& closed) : form_(form), closed_(closed) {
    SDL_Window* ownerWindow = owner ? owner->ShownWindow() : nullptr;
    if (ownerWindow && (SDL_GetWindowFlags(ownerWindow) & SDL_WINDOW_MINIMIZED))
      ownerWindow = nullptr;
    const SDL_Point place = Place(ownerWindow);
    // As the updater's window: a 32-bit visual where a compositor blends it.
    argb_ = SelectWindowVisual();
    window_ = SDL_CreateWindow(form.Caption().c_str(), place.x, place.y, form.Width(),
                               form.Height(), SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (!window_) return;
    presenter_ = std::make_unique<XPresenter>(window_);
    displayFd_ = DisplayConnection(window_).Fd();
    if (displayFd_ < 0) {  // not X11: no shape, no pointer of its own
      SDL_DestroyWindow(window_);
      window_ = nullptr;
      return;
    }
    id_ = SDL_GetWindowID(window_);
    owner_ = ownerWindow ? owner : nullptr;
    host_ = owner;
    // A window manager keeps the box above the updater's window.
    if (ownerWindow) SDL_SetWindowModalFor(window_, ownerWindow);
    // Without a compositor the shadow would show as a solid dark band: the shape keeps only
    // the mostly opaque pixels then.
    ApplyShape(window_, form_.WindowShape(argb_ ? 1 : 128));
    SDL_ShowWindow(window_);
    form_.Invalidate();
    (void)Present();
    TakeFocus(window_);
  }

  ~BoxWindow() {
    if (window_) SDL_DestroyWindow(window_);
  }
  BoxWindow(const BoxWindow&) = delete;
  BoxWindow& operator=(const BoxWindow&) = delete;

  [[nodiscard]] bool Created() const { return window_ != nullptr; }

  // The box's loop, until it is closed; then the box is gone and the events kept for the
  // updater's window are back in SDL's queue, in their order.
  void Run() {
    std::vector<SDL_Event> kept;
    while (!closed_) {
      SDL_PumpEvents();
      bool busy = false;
      SDL_Event event;
      while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        Handle(event, kept);
        busy = true;
      }
      if (closed_) break;
      if (dragging_) busy = FollowDrag() || busy;
      busy = Present() || busy;
      if (ownerUncovered_) {
        ownerUncovered_ = false;
        owner_->Redraw();
        busy = true;
      }
      // Requests and their replies can bring events into Xlib's queue, where a poll on the
      // connection would not see them: look again before sleeping.
      if (busy) continue;
      pollfd fd{displayFd_, POLLIN, 0};
      (void)::poll(&fd, 1, dragging_ ? 10 : 250);
    }
    if (dragging_) SDL_CaptureMouse(SDL_FALSE);
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    // What came for the updater's window while the box went away is its own; the box's last
    // events (focus, leave) go with the box.
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
      if (WindowOf(event) != id_ && !(event.type == SDL_QUIT && ClosedLastWindow()))
        kept.push_back(event);
    for (SDL_Event& k : kept) SDL_PushEvent(&k);
    if (terminateRequested_) host_->RequestClose();
  }

 private:
  // The box's top-left corner: centred on the updater's window or else the screen, and kept
  // on the screen.
  SDL_Point Place(SDL_Window* ownerWindow) const {
    const int display = ownerWindow ? std::max(SDL_GetWindowDisplayIndex(ownerWindow), 0) : 0;
    SDL_Rect screen{0, 0, form_.Width(), form_.Height()};
    if (SDL_GetDisplayUsableBounds(display, &screen) != 0)
      (void)SDL_GetDisplayBounds(display, &screen);
    SDL_Rect centre = screen;
    if (ownerWindow) {
      SDL_GetWindowPosition(ownerWindow, &centre.x, &centre.y);
      SDL_GetWindowSize(ownerWindow, &centre.w, &centre.h);
    }
    const int x = centre.x + (centre.w - form_.Width()) / 2;
    const int y = centre.y + (centre.h - form_.Height()) / 2;
    return {std::max(screen.x, std::min(x, screen.x + screen.w - form_.Width())),
            std::max(screen.y, std::min(y, screen.y + screen.h - form_.Height()))};
  }

  void Handle(const SDL_Event& event, std::vector<SDL_Event>& kept) {
    const bool mine = WindowOf(event) == id_;
    switch (event.type) {
      case SDL_MOUSEMOTION:
        if (mine) form_.MouseMove(event.motion.x, event.motion.y);
        return;
      case SDL_MOUSEBUTTONDOWN:
        if (mine && form_.MouseDown(event.button.x, event.button.y, ButtonOf(event.button.button)))
          StartDrag();
        return;
      case SDL_MOUSEBUTTONUP:
        if (!mine) return;
        if (dragging_ && event.button.button == SDL_BUTTON_LEFT) {
          dragging_ = false;
          SDL_CaptureMouse(SDL_FALSE);
        }
        form_.MouseUp(event.button.x, event.button.y, ButtonOf(event.button.button));
        return;
      case SDL_KEYDOWN:
        // A held key repeats: its repeats must not close the boxes that follow.
        if (mine && !event.key.repeat &&
            (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER ||
             event.key.keysym.sym == SDLK_ESCAPE || event.key.keysym.sym == SDLK_SPACE))
          closed_ = true;
        return;
      case SDL_WINDOWEVENT:
        if (mine) {
          if (Uncovers(event.window.event)) form_.Invalidate();
          if (event.window.event == SDL_WINDOWEVENT_LEAVE) form_.MouseMove(-1, -1);
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) closedByManager_ = closed_ = true;
        } else if (Uncovers(event.window.event) && owner_) {
          ownerUncovered_ = true;
        } else {
          kept.push_back(event);
        }
        return;
      case SDL_QUIT:
        // SDL adds a quit when the last window closes: a box shown without the updater's
        // window ends nothing.
        if (ClosedLastWindow()) return;
        // Any other quit is a terminate request, which does not wait for an answer.
        closed_ = true;
        if (host_)
          terminateRequested_ = true;
        else
          kept.push_back(event);
        return;
      default:
        // The updater's window takes no input under its box.
        if (!IsInput(event.type)) kept.push_back(event);
        return;
    }
  }

  // A window manager closed the box while it was SDL's only window.
  [[nodiscard]] bool ClosedLastWindow() const { return closedByManager_ && !host_; }

  // Dragging follows the pointer's screen position: exact with or without a window manager.
  void StartDrag() {
    const PointerState pointer = QueryPointer(window_);
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    dragX_ = pointer.x - x;
    dragY_ = pointer.y - y;
    dragging_ = true;
    SDL_CaptureMouse(SDL_TRUE);
  }

  // True when it made requests (a move, the end of the drag).
  bool FollowDrag() {
    const PointerState pointer = QueryPointer(window_);
    if (!pointer.leftDown) {
      dragging_ = false;
      SDL_CaptureMouse(SDL_FALSE);
      return true;
    }
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    if (x == pointer.x - dragX_ && y == pointer.y - dragY_) return false;
    SDL_SetWindowPosition(window_, pointer.x - dragX_, pointer.y - dragY_);
    return true;
  }

  // Sends what changed on the form; true when something did.
  bool Present() {
    const TRect area = form_.Compose();
    if (area.Empty()) return false;
    PresentCanvas(window_, presenter_.get(), form_.Canvas(), area);
    return true;
  }

  TForm& form_;
  bool& closed_;
  SdlWindow* owner_ = nullptr;  // shown, under the box
  SdlWindow* host_ = nullptr;   // the updater's window, shown or not
  bool terminateRequested_ = false;
  SDL_Window* window_ = nullptr;
  Uint32 id_ = 0;
  bool argb_ = false;
  std::unique_ptr<XPresenter> presenter_;
  int displayFd_ = -1;
  bool dragging_ = false;
  int dragX_ = 0, dragY_ = 0;
  bool ownerUncovered_ = false;
  bool closedByManager_ = false;
};

}  // namespace

bool ShowSkinnedBox(const platform::BoxMessage& box, TextRenderer& renderer,
                    const std::string& face, SdlWindow* owner) {
  bool closed = false;
  const BoxForm built = BuildBoxForm(box, renderer, face, [&closed] { closed = true; });
  if (!built.form) return false;
  const VideoSession video;
  if (!video.ready) return false;
  BoxWindow window(*built.form, owner, closed);
  if (!window.Created()) return false;
  window.Run();
  return true;
}

}  // namespace ui::sdl
