#include "platform/process.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace platform {
namespace {

std::mutex handlerMutex;
std::function<void(int)> endHandler;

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

}  // namespace platform
