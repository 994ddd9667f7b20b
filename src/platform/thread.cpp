#include "platform/thread.h"

#include <chrono>

namespace platform {

TThread::~TThread() {
  Terminate();
  WaitFor();
}

void TThread::Start() {
  std::call_once(started_, [this] { thread_ = std::thread([this] { Run(); }); });
}

void TThread::Run() {
  try {
    Execute();
  } catch (...) {
    fatal_ = std::current_exception();
  }
  finished_ = true;
  // Wakes a main thread that waits for this thread in WaitFor.
  Queue([] {});
}

void TThread::WaitFor() {
  if (!thread_.joinable()) return;
  if (IsMainThread()) {
    while (!finished_) WaitAndPumpMainThread(std::chrono::milliseconds(50));
  }
  thread_.join();
}

}  // namespace platform
