/*
 * Tells whether a program file is being executed, starts it after making sure of its execute bits,
 * and passes addresses to xdg-open. The use test first lets the kernel refuse a write open, then
 * compares the file with the exe links under /proc. Results are errno values, 0 meaning free or
 * started.
 */
#include "apps/window/game_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/process.h"

namespace window {
namespace {

bool RunByAnyProcess(const std::string& path) {
  std::error_code error;
  const auto target = std::filesystem::weakly_canonical(path, error);
  if (error) return false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ignore;
    // The link cannot be read for a process that has just ended or belongs to another user; such
    // entries are skipped.
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", ignore);
    if (!ignore && exe == target) return true;
  }
  return false;
}

}  // namespace

int GameInUse(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno == ETXTBSY) {
    return ETXTBSY;
  }
  return RunByAnyProcess(path) ? ETXTBSY : 0;
}

int StartProgram(const std::string& path, const std::string& workingFolder) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno;
  // Downloaded files carry no mode; the game program needs its execute bits.
  const mode_t wanted = info.st_mode | S_IXUSR | ((info.st_mode & S_IRGRP) ? S_IXGRP : 0) |
                        ((info.st_mode & S_IROTH) ? S_IXOTH : 0);
  // A mode of 0644 becomes 0755 and 0600 becomes 0700.
  if (wanted != info.st_mode && ::chmod(path.c_str(), wanted) != 0) return errno;
  return platform::StartDetached({path}, workingFolder);
}

void OpenAddress(const std::string& address) {
  (void)platform::StartDetached({"xdg-open", address}, "");
}

}  // namespace window
