#pragma once
// The root of a Windows path: the part that names a drive, a share or a device and that no
// folder can be made for. Plain text work, so it is built and tested on every system.
#include <cstddef>
#include <string_view>

namespace platform {

// The length of `path`'s root, its separator after it included; "/" and "\" both separate.
//   "C:\Games\x"               "C:\"           "C:x" (drive-relative)  "C:"
//   "\\server\share\x"         "\\server\share\"
//   "\\?\C:\x", "\\.\C:\x"     "\\?\C:\"       "\\?\UNC\server\share\x" "\\?\UNC\server\share\"
//   "\Games" (current drive)   "\"             "Games\x" (relative)      "" (0)
[[nodiscard]] std::size_t WindowsRootLength(std::string_view path);

}  // namespace platform
