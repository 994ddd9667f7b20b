#pragma once
// The game program: whether it is in use, and starting it. Paths come from the settings record
// and are handed to the system as they are: no shell ever sees them.
#include <string>

namespace window {

// 0 when the game program at `path` is free (or missing), else the error number that says it is
// in use: on Windows ERROR_SHARING_VIOLATION (32) when opening it for writing fails so; on
// Linux ETXTBSY when opening it for writing fails so, or when a running process executes it.
[[nodiscard]] int GameInUse(const std::string& path);

// Makes the program `game` (relative to `folder`, "/" separators) executable on Linux, never
// through a link (ELOOP for one on its way), and starts it without arguments in `workingFolder`,
// without a shell and without waiting. 0 or the error number.
[[nodiscard]] int StartProgram(const std::string& folder, const std::string& game,
                               const std::string& workingFolder);

// Opens an address with the desktop's default handler (ShellExecuteW "open", xdg-open on
// Linux), detached; the result is not looked at.
void OpenAddress(const std::string& address);

}  // namespace window
