/*
 * Ends the process or asks the application to stop through installed handlers, and reports the
 * processor count. One mutex guards both handlers; each is copied under the lock and called after
 * its release, so a handler may install another without deadlock.
 */
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform {
namespace {

std::mutex handlerMutex;
std::function<void(int)> endHandler;
std::function<void()> terminateHandler;

}  // namespace

void EndProcess(int code) {
  std::function<void(int)> handler;
  {
    std::lock_guard lock(handlerMutex);
    handler = endHandler;
  }
  if (handler) handler(code);
  // _Exit runs no exit functions and need not flush open streams, so they are flushed first.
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

unsigned CpuCount() {
  unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

}  // namespace platform
