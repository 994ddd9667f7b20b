#pragma once
// The taskbar progress. Windows: the taskbar button's own (ITaskbarList3) of the program's
// window; "Connected" when the system has the interface.
// Linux desktops: the launcher-entry signal
// (com.canonical.Unity.LauncherEntry "Update") that docks and task managers (KDE Plasma, Dash
// to Dock, Plank) show as a bar on the program's icon. It goes out on the session bus through
// GIO, opened when the program starts rather than linked, so that the program still runs where
// there is no GIO or no session bus; there every call does nothing.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/ui_port.h"

namespace window {

class LauncherProgress : public engine::TaskbarView {
 public:
  // `desktopId` names the launcher the signal is for ("Vantorel.desktop").
  explicit LauncherProgress(const std::string& desktopId);
  ~LauncherProgress() override;
  LauncherProgress(const LauncherProgress&) = delete;
  LauncherProgress& operator=(const LauncherProgress&) = delete;

  // True when a session bus was reached.
  [[nodiscard]] bool Connected() const;

  void SetProgressValue(std::uint64_t completed, std::uint64_t total) override;
  void SetProgressState(engine::TaskbarState state) override;

 private:
  void Send();

  struct Bus;
  std::unique_ptr<Bus> bus_;
  std::string uri_;
  bool visible_ = false;
  double progress_ = 0;
  // Progress moves with every chunk; a dock needs a few updates a second at most, and the
  // moment the bar is full.
  double sentProgress_ = -1;
  std::chrono::steady_clock::time_point sentAt_{};
};

}  // namespace window
