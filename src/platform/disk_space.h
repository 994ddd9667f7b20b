#pragma once
// What a disk can still hold, and what a file on it takes. POSIX: statvfs(2) and lstat(2); the
// Windows build: GetDiskFreeSpaceExW (its bytes available to the caller) and
// GetFileAttributesExW.
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The error number of a write that found the disk full (ERROR_DISK_FULL in the Windows build).
#ifdef _WIN32
inline constexpr int kDiskFullError = 112;  // ERROR_DISK_FULL
#else
inline constexpr int kDiskFullError = ENOSPC;
#endif

// The bytes an unprivileged user may still write on the file system that holds `folder`
// (blocks available to such a user times the block size), or nothing when that cannot be told.
[[nodiscard]] std::optional<std::uint64_t> FreeDiskSpace(const std::string& folder);

// The length of the regular file at `path`; 0 when there is none. A link at the name is not
// followed: replacing the name frees nothing of what it leads to.
[[nodiscard]] std::uint64_t RegularFileLength(const std::string& path);

// FreeDiskSpace as the system answers it, without the tests' figure: one per system, for
// FreeDiskSpace to call.
[[nodiscard]] std::optional<std::uint64_t> SystemFreeDiskSpace(const std::string& folder);

// Tests only: FreeDiskSpace answers with `figure` instead of asking the system, until it is set
// back to an empty function. Set it while no other thread may call FreeDiskSpace.
using FreeDiskSpaceFigure = std::function<std::optional<std::uint64_t>(const std::string& folder)>;
void SetFreeDiskSpaceForTesting(FreeDiskSpaceFigure figure);

}  // namespace platform
