#pragma once
// The skinned window on Win32: one borderless layered window of the form's size and caption,
// centred, whose pixels are the form's composed canvas with per-pixel alpha
// (UpdateLayeredWindow from a premultiplied BGRA DIB section). Presses on dragging pixels
// (backdrop, labels) are the caption (WM_NCHITTEST → HTCAPTION), so the system moves the
// window; pointer events over the controls go to the form. A 30 ms timer runs the buttons'
// animation and paces the frames; calls for the main thread arrive as a posted message.
//
// What it lacks: a separate controls window with a colour key and region over the backdrop.
// The form composes backdrop and controls into one canvas, so one layered window shows both
// exactly as the pair would, always moves as one, and has no colour-keyed holes.
#include <windows.h>

#include <functional>

#include "ui/form.h"
#include "ui/window_host.h"

namespace ui::win32 {

class LayeredWindow : public WindowHost {
 public:
  // Creates the window hidden; throws platform::Exception when Windows refuses.
  explicit LayeredWindow(TForm& form);
  ~LayeredWindow() override;
  LayeredWindow(const LayeredWindow&) = delete;
  LayeredWindow& operator=(const LayeredWindow&) = delete;

  void Show() override;
  void Run() override;
  void Quit() override;
  void Minimise() override;
  void PresentNow() override;
  void OnCloseRequest(std::function<void()> close) override { onCloseRequest_ = std::move(close); }
  // While held (a box is up, with its own modal loop), main-thread calls wait: the worker that
  // asked for the box must not see its later calls run inside it. Main thread.
  void HoldCalls(bool hold);

  [[nodiscard]] HWND Handle() const { return window_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  // Composes the form and shows it when it changed; true when it did.
  bool Present();

  TForm& form_;
  HWND window_ = nullptr;
  HDC canvasDc_ = nullptr;
  HBITMAP canvasBitmap_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  std::uint32_t* canvasBits_ = nullptr;
  bool shown_ = false;
  bool tracking_ = false;
  bool holdCalls_ = false;
  std::function<void()> onCloseRequest_;
};

// The program's window (the taskbar button's owner); null before one exists.
[[nodiscard]] HWND ApplicationWindow();

}  // namespace ui::win32
