#pragma once
// The window that shows a form: what the main form and the program's main need of it, whatever
// the toolkit (SDL2 on Linux, Win32 on Windows). Main thread, except Quit.
#include <functional>

namespace ui {

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Shapes and shows the window; call after the form's pictures and region are in place.
  virtual void Show() = 0;
  // Runs the message loop (pointer events, the buttons' timers, main-thread calls, frames)
  // until Quit().
  virtual void Run() = 0;
  // Ends Run at its next turn; any thread.
  virtual void Quit() = 0;
  virtual void Minimise() = 0;
  // Draws the form's pending changes now, past the frame pacing (before a box that blocks).
  virtual void PresentNow() = 0;
  // What a close from outside (a window manager, Alt+F4, taskkill) does; without it, Quit.
  virtual void OnCloseRequest(std::function<void()> close) = 0;
};

}  // namespace ui
