#include "apps/window/game_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

extern char** environ;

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

// Starts argv[0] in `folder` as a grandchild, so that nothing is left to reap.
int SpawnDetached(const std::vector<std::string>& args, const std::string& folder, bool search) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return errno;
  const pid_t child = ::fork();
  if (child < 0) return errno;
  if (child == 0) {
    ::setsid();
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
      int e = errno;
      (void)!::write(pipefd[1], &e, sizeof e);
      ::_exit(1);
    }
    pid_t grandchild = 0;
    const int e = search
                      ? ::posix_spawnp(&grandchild, argv[0], nullptr, nullptr, argv.data(), environ)
                      : ::posix_spawn(&grandchild, argv[0], nullptr, nullptr, argv.data(), environ);
    (void)!::write(pipefd[1], &e, sizeof e);
    ::_exit(0);
  }
  ::close(pipefd[1]);
  int result = 0;
  if (::read(pipefd[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) result = 0;
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return result;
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
  if (wanted != info.st_mode && ::chmod(path.c_str(), wanted) != 0) return errno;
  return SpawnDetached({path}, workingFolder, false);
}

void OpenAddress(const std::string& address) {
  (void)SpawnDetached({"xdg-open", address}, "", true);
}

}  // namespace window
