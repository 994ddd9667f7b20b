/*
 * Carries calls from other threads to one bound thread through a process-wide queue under a single
 * mutex. Posting appends a call and may send a wake-up. Pumping takes calls off the front and runs
 * each with the mutex released, so a call may itself post more. A waiting caller's entry carries a
 * promise, which the pump fulfils once the call has ended.
 */
#include "platform/main_thread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
namespace {

struct PendingCall {
  MainThreadCall call;
  // Set for Synchronize: the caller waits on it.
  std::shared_ptr<std::promise<void>> done;
};

struct Dispatcher {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<PendingCall> calls;
  std::thread::id mainThread;
  bool bound = false;
  // A wake-up was sent and the main thread has not yet found the queue empty since.
  bool woken = false;
  std::function<void()> wakeHook;
};

Dispatcher& TheDispatcher() {
  static Dispatcher dispatcher;
  return dispatcher;
}

void Post(PendingCall pending, bool wake) {
  Dispatcher& d = TheDispatcher();
  std::function<void()> hook;
  {
    std::lock_guard lock(d.mutex);
    d.calls.push_back(std::move(pending));
    // The main thread drains the whole queue once woken, so one wake-up serves every call
    // until it finds the queue empty.
    if (!wake || d.woken) return;
    d.woken = true;
    // Copied under the lock but run after it is released, so a hook that posts a call does not
    // block on this mutex.
    hook = d.wakeHook;
  }
  d.arrived.notify_all();
  if (hook) hook();
}

void RunPending(PendingCall& pending) {
  if (!pending.done) {
    pending.call();
    return;
  }
  try {
    pending.call();
    pending.done->set_value();
  } catch (...) {
    // Stored rather than thrown, so the pump goes on to the next call.
    pending.done->set_exception(std::current_exception());
  }
}

}  // namespace

void BindMainThread() {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.mutex);
  d.mainThread = std::this_thread::get_id();
  d.bound = true;
}

bool IsMainThread() {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.mutex);
  return d.bound && d.mainThread == std::this_thread::get_id();
}

void Synchronize(const MainThreadCall& call) {
  // Waiting here would never end, since the thread that has to run the call would be the one
  // blocked.
  if (IsMainThread()) {
    call();
    return;
  }
  // Shared with the queue entry, so the promise outlives set_value even when the waiting thread
  // returns first.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  Post({call, done}, true);
  finished.get();
}

void Queue(MainThreadCall call) {
  Post({std::move(call), nullptr}, true);
}

void QueueForNextPump(MainThreadCall call) {
  Post({std::move(call), nullptr}, false);
}

int PumpMainThread() {
  Dispatcher& d = TheDispatcher();
  int ran = 0;
  for (;;) {
    PendingCall pending;
    {
      std::lock_guard lock(d.mutex);
      if (!d.bound) {
        d.mainThread = std::this_thread::get_id();
        d.bound = true;
      }
      if (d.calls.empty()) {
        // Cleared under the lock that saw the queue empty, so the next waking Post signals again.
        d.woken = false;
        return ran;
      }
      pending = std::move(d.calls.front());
      d.calls.pop_front();
    }
    RunPending(pending);
    ++ran;
  }
}

int WaitAndPumpMainThread(std::chrono::milliseconds timeout) {
  Dispatcher& d = TheDispatcher();
  {
    std::unique_lock lock(d.mutex);
    d.arrived.wait_for(lock, timeout, [&] { return !d.calls.empty(); });
  }
  return PumpMainThread();
}

void SetMainThreadWakeHook(std::function<void()> hook) {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.mutex);
  d.wakeHook = std::move(hook);
}

}  // namespace platform
