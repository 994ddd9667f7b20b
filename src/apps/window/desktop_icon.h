#pragma once
// The desktop shortcut in the user's desktop folder: a shell link "<name>.lnk" (IShellLinkW)
// with the program's own icon on Windows, a freedesktop launcher "<name>.desktop" on Linux.
#include <optional>
#include <string>

#include "platform/resource_bundle.h"

namespace window {

// The user's desktop folder: the shell's (CSIDL_DESKTOPDIRECTORY) on Windows; XDG_DESKTOP_DIR
// of ~/.config/user-dirs.dirs, else ~/Desktop, on Linux.
[[nodiscard]] std::string DesktopFolder();

// Writes (replacing) the launcher for `target` with `workingFolder` and `description`. The icon
// is `carriedIcon` (a PNG the program carries), written next to the target as
// "<target>.png"; without one, or where that cannot be written, the target's own folder's
// "icon.png" when present, else the target. An empty name writes nothing; a missing desktop
// folder is not created, and a failed write is not reported.
void CreateDesktopIcon(const std::string& target, const std::string& name,
                       const std::string& workingFolder, const std::string& description,
                       std::optional<platform::ByteView> carriedIcon = std::nullopt);

// Linux: the launcher's text. Values are escaped as the Desktop Entry format asks (Exec quoted).
[[nodiscard]] std::string DesktopEntryText(const std::string& target, const std::string& name,
                                           const std::string& workingFolder,
                                           const std::string& description, const std::string& icon);

}  // namespace window
