#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/process.h"

// POSIX leaves this declaration to the program; glibc makes it only with _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace platform {

std::string ExecutablePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

int ProcessId() {
  return static_cast<int>(::getpid());
}

int StartDetached(const std::vector<std::string>& args, const std::string& folder) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child reports the start's error number (0: started) through the pipe; the started
  // program is its child, so it outlives this process and is never left as our zombie.
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return errno;
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return error;
  }
  if (child == 0) {
    ::setsid();
    int error = 0;
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
      error = errno;
    } else {
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
      pid_t program = 0;
      error = ::posix_spawnp(&program, argv[0], &actions, nullptr, argv.data(), environ);
    }
    (void)!::write(pipefd[1], &error, sizeof error);
    ::_exit(0);
  }
  ::close(pipefd[1]);
  int result = 0;
  if (::read(pipefd[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result))
    result = ECHILD;
  ::close(pipefd[0]);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return result;
}

int StartHiddenScript(const std::string& script, const std::string& folder) {
  return StartDetached({"/bin/sh", script}, folder);
}

}  // namespace platform
