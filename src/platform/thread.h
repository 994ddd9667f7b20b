#pragma once
// A thread object in the manner of the original platform: created suspended, started with
// Start, runs Execute once, reaches the main thread through Synchronize and Queue, and is
// waited for by WaitFor (which keeps the main thread's calls running when called there).
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/main_thread.h"

namespace platform {

class TThread {
 public:
  TThread() = default;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // Asks the thread to stop and waits for Execute to return. A derived class whose members
  // Execute uses must call WaitFor in its own destructor first.
  virtual ~TThread();

  // Starts Execute on a new thread. Only the first call has an effect.
  void Start();
  // Raises the stop request that Execute looks at through Terminated.
  void Terminate() { terminated_ = true; }
  // Waits until Execute has returned. On the main thread, calls handed to it keep running.
  void WaitFor();
  // True once Execute has returned.
  [[nodiscard]] bool Finished() const { return finished_; }
  // The exception that escaped Execute, if any; the thread keeps it for its owner.
  [[nodiscard]] std::exception_ptr FatalException() const { return fatal_; }

 protected:
  virtual void Execute() = 0;
  [[nodiscard]] bool Terminated() const { return terminated_; }
  static void Synchronize(const MainThreadCall& call) { platform::Synchronize(call); }
  static void Queue(MainThreadCall call) { platform::Queue(std::move(call)); }

 private:
  void Run();

  std::thread thread_;
  std::once_flag started_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::exception_ptr fatal_;
};

}  // namespace platform
