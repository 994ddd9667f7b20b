/*
 * Passes progress values and states straight to the ITaskbarList3 of the taskbar button. Bus
 * exists here even when COM gives no interface, so a null taskbar pointer, not a null bus_, is the
 * mark of not being connected. Each setter looks up the application window anew and does nothing
 * while there is none.
 */
#include <windows.h>
// After windows.h.
#include <objbase.h>
#include <shobjidl.h>

#include "apps/window/launcher_progress.h"
#include "ui/win32/layered_window.h"

namespace window {

// The taskbar button's progress of the program's window (ITaskbarList3, Windows 7 and later).
struct LauncherProgress::Bus {
  ITaskbarList3* taskbar = nullptr;
};

LauncherProgress::LauncherProgress(const std::string&) : bus_(std::make_unique<Bus>()) {
  ITaskbarList3* taskbar = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&taskbar))))
    return;
  // The interface counts as usable only after HrInit succeeds, so a failure releases it and leaves
  // the pointer null.
  if (FAILED(taskbar->HrInit())) {
    taskbar->Release();
    return;
  }
  bus_->taskbar = taskbar;
}

LauncherProgress::~LauncherProgress() {
  if (bus_->taskbar) bus_->taskbar->Release();
}

bool LauncherProgress::Connected() const {
  return bus_->taskbar != nullptr;
}

void LauncherProgress::SetProgressValue(std::uint64_t completed, std::uint64_t total) {
  if (HWND window = ui::win32::ApplicationWindow(); bus_->taskbar && window)
    bus_->taskbar->SetProgressValue(window, completed, total);
}

void LauncherProgress::SetProgressState(engine::TaskbarState state) {
  HWND window = ui::win32::ApplicationWindow();
  if (!bus_->taskbar || !window) return;
  TBPFLAG flag = TBPF_NOPROGRESS;
  switch (state) {
    case engine::TaskbarState::kNoProgress:
      flag = TBPF_NOPROGRESS;
      break;
    case engine::TaskbarState::kNormal:
      flag = TBPF_NORMAL;
      break;
  }
  bus_->taskbar->SetProgressState(window, flag);
}

// Empty because the setters call the taskbar themselves.
void LauncherProgress::Send() {}

}  // namespace window
