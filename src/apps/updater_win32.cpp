// updater.exe: the skinned window players start on Windows. No options: everything comes from
// the resources appended to the program file (settings, form, image pack, font, message table).
#include <windows.h>
// After windows.h.
#include <objbase.h>

#include <memory>

#include "apps/window/main_form.h"
#include "platform/file_system.h"
#include "platform/main_thread.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/win32_path.h"
#include "resources/message_table.h"
#include "ui/win32/gdi_text.h"
#include "ui/win32/layered_window.h"
#include "ui/win32/win32_message_box.h"

namespace {

// Held until the process ends, so that installers and uninstallers can tell that an updater
// runs (Inno Setup's AppMutex). A second copy still starts: the install folder's run lock is
// what keeps two runs apart.
constexpr wchar_t kMutexName[] = L"updater-3f6d2b9e-1c47-4a85-9e0b-7d52c8a1f346";

int Run() {
  platform::BindMainThread();
  platform::SetApplicationTitle("updater");
  // The shell's shortcut and the taskbar's progress are COM objects of this thread.
  // Never uninitialised: the objects live until the process ends.
  (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  (void)::CreateMutexW(nullptr, FALSE, kMutexName);
  const auto boxes = std::make_shared<ui::win32::Win32MessageBoxSink>();
  platform::SetMessageBoxSink(boxes);
  // Explorer and the shortcut start the updater in its own folder; so does the updater itself.
  const std::string folder = platform::ExtractFileDir(platform::ExecutablePath());
  if (!folder.empty()) ::SetCurrentDirectoryW(platform::win32::WidePath(folder).c_str());

  ui::win32::GdiTextRenderer renderer;
  window::TMainForm form(renderer);
  // The window shows the form: without form data there is only its box.
  if (const auto end = form.ReadFormData()) return end->exitCode;
  ui::win32::LayeredWindow window(form.Form());
  boxes->AroundShow(
      [&window] {
        window.PresentNow();
        window.HoldCalls(true);
      },
      [&window] { window.HoldCalls(false); });
  boxes->UseLocale([&form] { return resources::MessageLocale(form.LanguageBase()); });
  struct Unhook {  // boxes may still come after the window is gone
    ui::win32::Win32MessageBoxSink& boxes;
    ~Unhook() {
      boxes.AroundShow(nullptr, nullptr);
      boxes.UseLocale(nullptr);
    }
  } unhook{*boxes};
  return form.Run(window);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return window::RunShowingFailures(Run);
}
