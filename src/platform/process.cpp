#include "platform/process.h"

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

extern char** environ;

namespace platform {
namespace {

std::mutex handlerMutex;
std::function<void(int)> endHandler;
std::function<void()> terminateHandler;

}  // namespace

std::string ExecutablePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

unsigned CpuCount() {
  unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

int ProcessId() { return static_cast<int>(::getpid()); }

void EndProcess(int code) {
  std::function<void(int)> handler;
  {
    std::lock_guard lock(handlerMutex);
    handler = endHandler;
  }
  if (handler) handler(code);
  std::fflush(nullptr);
  std::_Exit(code);
}

void SetEndProcessHandler(std::function<void(int)> handler) {
  std::lock_guard lock(handlerMutex);
  endHandler = std::move(handler);
}

void RequestApplicationTerminate() {
  std::function<void()> handler;
  {
    std::lock_guard lock(handlerMutex);
    handler = terminateHandler;
  }
  if (handler) handler();
}

void SetApplicationTerminateHandler(std::function<void()> handler) {
  std::lock_guard lock(handlerMutex);
  terminateHandler = std::move(handler);
}

int StartDetachedScript(const std::string& script, const std::string& folder) {
  // A double fork through the shell itself: the outer sh starts the script in a new session
  // and returns at once, so the script outlives this process and is never its zombie.
  const std::string command =
      "cd \"$1\" && setsid /bin/sh \"$2\" </dev/null >/dev/null 2>&1 &";
  std::vector<char*> argv{const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                          const_cast<char*>(command.c_str()), const_cast<char*>("sh"),
                          const_cast<char*>(folder.c_str()), const_cast<char*>(script.c_str()),
                          nullptr};
  pid_t pid = 0;
  if (int error = ::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ))
    return error;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : ECHILD;
}

}  // namespace platform
