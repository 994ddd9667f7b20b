/*
 * Tests whether a program file is in use, sets its execute bits and starts it, and hands addresses
 * to xdg-open. Starting walks from the install folder to the program's own folder through opened
 * Folder objects, and the first step that fails gives the returned error.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "apps/window/game_program.h"
#include "platform/folder.h"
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
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", ignore);
    if (!ignore && exe == target) return true;
  }
  return false;
}

}  // namespace

int GameInUse(const std::string& path) {
  // Opened without O_TRUNC or O_CREAT, so the test neither empties nor creates the file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno == ETXTBSY) {
    return ETXTBSY;
  }
  // An open that failed for another reason, such as a missing write permission, still gets the
  // /proc search.
  return RunByAnyProcess(path) ? ETXTBSY : 0;
}

int StartProgram(const std::string& folder, const std::string& game,
                 const std::string& workingFolder) {
  // Downloaded files carry no mode; the game program needs its execute bits.
  platform::Folder root, gameFolder;
  int error = root.Open(folder);
  if (error == 0) error = root.OpenFolder(platform::ExtractFileDir(game), gameFolder);
  if (error == 0) error = gameFolder.MakeExecutable(platform::ExtractFileName(game));
  if (error != 0) return error;
  return platform::StartDetached({folder + "/" + game}, workingFolder);
}

void OpenAddress(const std::string& address) {
  (void)platform::StartDetached({"xdg-open", address}, "");
}

}  // namespace window
