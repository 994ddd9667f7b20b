/*
 * Answers the disk questions through Win32 calls on wide paths.
 */
#include <windows.h>

#include "platform/disk_space.h"
#include "platform/win32_path.h"

namespace platform {

std::optional<std::uint64_t> SystemFreeDiskSpace(const std::string& folder) {
  // The bytes available to this caller: quotas are taken into account.
  ULARGE_INTEGER available{};
  // An empty folder name stands for the current directory.
  if (!::GetDiskFreeSpaceExW(win32::WidePath(folder.empty() ? "." : folder).c_str(), &available,
                             nullptr, nullptr))
    return std::nullopt;
  return available.QuadPart;
}

std::uint64_t RegularFileLength(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // Folders and reparse points, links among them, count as 0, as does a failed query.
  if (!::GetFileAttributesExW(win32::WidePath(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return 0;
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined: high 1 and low 5
  // give 4,294,967,301.
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

}  // namespace platform
