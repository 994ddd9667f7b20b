#pragma once
// The skinned window on SDL2 (X11): a borderless window of the form's size and caption,
// centred, showing the form's canvas with per-pixel alpha where a compositor runs and always
// cut to the form's shape; pointer events go to the form, presses on dragging pixels move the
// window with the pointer. The loop also runs the main-thread dispatcher and the buttons'
// timers.
//
// What it lacks: a separate backdrop window (one window carries backdrop and controls, so both
// always move together). Taskbar progress is the window's (apps/window/launcher_progress.h).
#include <SDL.h>

#include <chrono>
#include <functional>
#include <memory>

#include "ui/form.h"
#include "ui/sdl/x11_window.h"
#include "ui/window_host.h"

namespace ui::sdl {

class SdlWindow : public WindowHost {
 public:
  // Initialises SDL's video; throws platform::Exception when no display can be opened.
  explicit SdlWindow(TForm& form);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  void Show() override;
  void Run() override;
  void Quit() override;
  void OnCloseRequest(std::function<void()> close) override { onCloseRequest_ = std::move(close); }
  // A close from outside: a window manager's close, or a terminate request (SIGTERM, SIGINT,
  // which SDL turns into its quit event). Runs the close handler, else quits the loop; a box
  // over the window calls it too, so that such a request does not wait for the box's answer.
  void RequestClose();
  void Minimise() override;
  void PresentNow() override;
  [[nodiscard]] bool PerPixelAlpha() const { return argb_; }
  // For a box that waits above the window: the window once shown (null before), and a redraw
  // of the whole form for the parts the box uncovered. Main thread.
  [[nodiscard]] SDL_Window* ShownWindow() const { return shown_ ? window_ : nullptr; }
  void Redraw();

 private:
  // Composes and shows the part of the form that changed.
  void Present();
  void HandleEvent(const SDL_Event& event);
  void FollowDrag();
  // Sleeps until the X connection has input, a main-thread call or Quit wakes the loop, or
  // `timeoutMs` passes; true when the X connection has input or a signal ended the sleep.
  bool WaitForInput(int timeoutMs);

  TForm& form_;
  SDL_Window* window_ = nullptr;
  bool argb_ = false;
  bool shown_ = false;
  // The Start button's animation steps every 30 ms; nothing on the form moves faster.
  static constexpr std::chrono::milliseconds kFrame{30};
  std::chrono::steady_clock::time_point lastPresent_{};
  bool dragging_ = false;
  int dragOffsetX_ = 0, dragOffsetY_ = 0;
  DisplayConnection display_;
  std::unique_ptr<XPresenter> presenter_;
  int wakeFd_ = -1;  // an eventfd: written by any thread, read by the loop
  bool woken_ = false;
  std::function<void()> onCloseRequest_;
};

// Sends the `area` part of `canvas` to `window`: straight to the X server through `presenter`
// where the window's visual takes the canvas's words as they are (TrueColor), else through
// SDL's window surface (SDL prefers a DirectColor visual where the server has one, as Xvfb
// does). Main thread.
void PresentCanvas(SDL_Window* window, XPresenter* presenter, const TCanvas& canvas,
                   const TRect& area);

}  // namespace ui::sdl
