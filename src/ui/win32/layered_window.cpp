/*
 * Shows the form in a layered window and feeds it the window's messages. Procedure finds the
 * object stored in the window's user data and passes messages to Handle, which turns them into
 * form events, main-thread calls and timer steps. Present is the one way to the screen: it
 * composes the form, copies what changed into canvasBits_ and hands the bitmap to Windows. Quit
 * and the wake hook only post messages, so the work they ask for runs on the window's own thread.
 */
#include "ui/win32/layered_window.h"

#include <windowsx.h>

#include <atomic>
#include <cstring>

#include "platform/exception.h"
#include "platform/main_thread.h"
#include "platform/win32_path.h"

namespace ui::win32 {
namespace {

constexpr wchar_t kClassName[] = L"UpdaterSkinnedForm";
constexpr UINT kMainThreadCalls = WM_APP + 1;
constexpr UINT kQuit = WM_APP + 2;
constexpr UINT_PTR kFrameTimer = 1;
// The Start button's animation steps every 30 ms; nothing on the form moves faster.
constexpr UINT kFrameMs = 30;

// Holds the first window made; later ones leave it alone, and a destructor clears it only when it
// holds that window.
std::atomic<HWND> applicationWindow{nullptr};

MouseButton ButtonOf(UINT message) {
  switch (message) {
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return MouseButton::kRight;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      return MouseButton::kMiddle;
    default:
      return MouseButton::kLeft;
  }
}

}  // namespace

HWND ApplicationWindow() {
  return applicationWindow;
}

LayeredWindow::LayeredWindow(TForm& form) : form_(form) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = &LayeredWindow::Procedure;
  type.hInstance = instance;
  type.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // The program's icon from its resources (id 1), for the taskbar and Alt+Tab.
  type.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
  type.lpszClassName = kClassName;
  ::RegisterClassExW(&type);  // fails harmlessly when already registered
  const int x = (::GetSystemMetrics(SM_CXSCREEN) - form.Width()) / 2;
  const int y = (::GetSystemMetrics(SM_CYSCREEN) - form.Height()) / 2;
  // The object travels as the creation parameter, which Procedure stores at WM_NCCREATE.
  window_ = ::CreateWindowExW(WS_EX_LAYERED | WS_EX_APPWINDOW, kClassName,
                              platform::win32::Wide(form.Caption()).c_str(),
                              WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU, x, y, form.Width(),
                              form.Height(), nullptr, nullptr, instance, this);
  if (!window_) throw platform::Exception("CreateWindowEx: " + std::to_string(::GetLastError()));
  HWND none = nullptr;
  applicationWindow.compare_exchange_strong(none, window_);

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = form.Width();
  info.bmiHeader.biHeight = -form.Height();  // top-down, as the canvas
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  canvasDc_ = ::CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  canvasBitmap_ = ::CreateDIBSection(canvasDc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!canvasBitmap_) throw platform::Exception("CreateDIBSection failed");
  canvasBits_ = static_cast<std::uint32_t*>(bits);
  oldBitmap_ = ::SelectObject(canvasDc_, canvasBitmap_);

  // Posting works from any thread, and the hook keeps the handle rather than the object.
  platform::SetMainThreadWakeHook(
      [window = window_] { ::PostMessageW(window, kMainThreadCalls, 0, 0); });
}

LayeredWindow::~LayeredWindow() {
  // The hook goes first, so that later wake-ups are not posted to a destroyed window.
  platform::SetMainThreadWakeHook(nullptr);
  // A failed exchange writes the current value into its first argument, so a copy is passed and
  // window_ stays intact for DestroyWindow.
  HWND self = window_;
  applicationWindow.compare_exchange_strong(self, nullptr);
  if (window_) ::DestroyWindow(window_);
  ::SelectObject(canvasDc_, oldBitmap_);
  ::DeleteObject(canvasBitmap_);
  ::DeleteDC(canvasDc_);
}

void LayeredWindow::Show() {
  // The first frame goes in before the window appears, so it never shows empty.
  form_.Invalidate();
  shown_ = true;
  (void)Present();
  ::ShowWindow(window_, SW_SHOW);
  ::SetTimer(window_, kFrameTimer, kFrameMs, nullptr);
}

void LayeredWindow::Run() {
  MSG message;
  // GetMessage returns 0 for WM_QUIT and -1 on an error; both end the loop.
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

// PostQuitMessage acts on the calling thread's queue, so the request goes through the window and
// Handle makes that call.
void LayeredWindow::Quit() {
  ::PostMessageW(window_, kQuit, 0, 0);
}

void LayeredWindow::Minimise() {
  ::ShowWindow(window_, SW_MINIMIZE);
}

void LayeredWindow::PresentNow() {
  if (shown_) (void)Present();
}

void LayeredWindow::HoldCalls(bool hold) {
  holdCalls_ = hold;
  if (!hold) ::PostMessageW(window_, kMainThreadCalls, 0, 0);  // what waited meanwhile
}

bool LayeredWindow::Present() {
  const TRect area = form_.Compose();
  if (area.Empty()) return false;
  // The canvas is premultiplied 0xAARRGGBB: in memory the BGRA that a layered window takes.
  const TCanvas& canvas = form_.Canvas();
  const TRect r = area.Intersect({0, 0, canvas.Width(), canvas.Height()});
  for (int y = r.top; y < r.bottom; ++y) {
    // The same offset serves canvas and bitmap, which must be equally wide: at width 400, row 2
    // from column 10 starts at 810.
    const std::size_t at = static_cast<std::size_t>(y) * canvas.Width() + r.left;
    std::memcpy(canvasBits_ + at, canvas.Pixels().data() + at,
                static_cast<std::size_t>(r.Width()) * sizeof(Pixel));
  }
  ::GdiFlush();
  // The whole form is handed over though only the changed part was copied, since the bitmap keeps
  // the earlier frames; the null position leaves the window where it is.
  SIZE size{form_.Width(), form_.Height()};
  POINT origin{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ::UpdateLayeredWindow(window_, nullptr, nullptr, &size, canvasDc_, &origin, 0, &blend, ULW_ALPHA);
  return true;
}

LRESULT CALLBACK LayeredWindow::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(l);
    ::SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* self = reinterpret_cast<LayeredWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // During creation window_ is still null, so those messages take the default path and do not
  // reach a half-built object.
  if (self && self->window_ == window) return self->Handle(message, w, l);
  return ::DefWindowProcW(window, message, w, l);
}

LRESULT LayeredWindow::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case kMainThreadCalls:
      // A wake-up that comes while calls are held is dropped, which is why HoldCalls posts a new
      // one on release.
      if (!holdCalls_) platform::PumpMainThread();
      return 0;
    case kQuit:
      ::PostQuitMessage(0);
      return 0;
    case WM_TIMER:
      if (w == kFrameTimer) {
        // Calls that do not wake the window (a download's numbers) are taken up here.
        if (!holdCalls_) platform::PumpMainThread();
        form_.RunTimers(std::chrono::steady_clock::now());
        // A download changes the labels and bars with every chunk: they show at this pace.
        (void)Present();
      }
      return 0;
    case WM_NCHITTEST: {
      // Screen coordinates are signed: left of the primary monitor a low word of 0xFFF6 means -10.
      POINT point{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      ::ScreenToClient(window_, &point);
      // The system moves the window for a press on the backdrop or a label.
      return form_.HitTest(point.x, point.y) == HitResult::kDrag ? HTCAPTION : HTCLIENT;
    }
    case WM_NCMOUSEMOVE: {
      // Over the caption pixels: a button the pointer left loses its hover look.
      POINT point{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      ::ScreenToClient(window_, &point);
      form_.MouseMove(point.x, point.y);
      return ::DefWindowProcW(window_, message, w, l);
    }
    case WM_MOUSEMOVE:
      // Windows reports a leave once per request, so tracking is asked for again after each
      // WM_MOUSELEAVE; a failed request is retried on the next move.
      if (!tracking_) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window_, 0};
        tracking_ = ::TrackMouseEvent(&track) != FALSE;
      }
      form_.MouseMove(GET_X_LPARAM(l), GET_Y_LPARAM(l));
      return 0;
    case WM_MOUSELEAVE:
      tracking_ = false;
      // A point outside the form, so that no control stays hovered.
      form_.MouseMove(-1, -1);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      ::SetCapture(window_);
      (void)form_.MouseDown(GET_X_LPARAM(l), GET_Y_LPARAM(l), ButtonOf(message));
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      // The capture taken at the press brings the release here even when the pointer has left the
      // window.
      if (::GetCapture() == window_) ::ReleaseCapture();
      form_.MouseUp(GET_X_LPARAM(l), GET_Y_LPARAM(l), ButtonOf(message));
      return 0;
    case WM_CLOSE:
      // Alt+F4, the taskbar's menu, and taskkill (which posts WM_CLOSE).
      if (onCloseRequest_)
        onCloseRequest_();
      else
        Quit();
      // Not passed on to DefWindowProc, which would destroy the window.
      return 0;
    case WM_SIZE:
      // A window back from being minimised is drawn again at the next timer tick.
      if (w == SIZE_RESTORED) form_.Invalidate();
      return 0;
    default:
      return ::DefWindowProcW(window_, message, w, l);
  }
}

}  // namespace ui::win32
