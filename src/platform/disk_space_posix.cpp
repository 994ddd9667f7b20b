/*
 * Reads free space and file lengths from the file system's own records.
 */
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/disk_space.h"

namespace platform {

std::optional<std::uint64_t> SystemFreeDiskSpace(const std::string& folder) {
  struct statvfs info;
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  // f_bavail counts units of f_frsize: 1000 blocks of 4096 bytes give 4,096,000. Widening first
  // keeps the product in 64 bits.
  return std::uint64_t{info.f_bavail} * info.f_frsize;
}

std::uint64_t RegularFileLength(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace platform
