/*
 * Threads take job numbers from a shared atomic counter until it passes the count or a job has
 * failed. The calling thread waits, ticking at each interval, until the last worker counts itself
 * out; it then joins them, ticks once more and rethrows.
 */
#include "publisher/parallel_jobs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace publisher {

void RunParallelJobs(std::size_t count, unsigned workers,
                     const std::function<void(std::size_t)>& job, const std::function<void()>& tick,
                     std::chrono::milliseconds interval) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::condition_variable allDone;
  std::exception_ptr firstFailure;
  // At least one thread and no more than there are jobs: 8 workers for 3 jobs start 3, and no jobs
  // still start one, which ends at once.
  unsigned running = std::max(
      1u, std::min<unsigned>(workers, static_cast<unsigned>(std::max<std::size_t>(count, 1))));
  unsigned active = running;

  auto work = [&] {
    for (;;) {
      if (failed.load()) break;
      std::size_t index = next.fetch_add(1);
      if (index >= count) break;
      try {
        job(index);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!firstFailure) firstFailure = std::current_exception();
        failed = true;
      }
    }
    std::lock_guard lock(mutex);
    if (--active == 0) allDone.notify_all();
  };

  std::vector<std::thread> threads;
  threads.reserve(running);
  for (unsigned i = 0; i < running; ++i) threads.emplace_back(work);
  {
    std::unique_lock lock(mutex);
    while (!allDone.wait_for(lock, interval, [&] { return active == 0; })) {
      // The lock is dropped so that a slow tick does not hold up workers that are ending.
      lock.unlock();
      if (tick) tick();
      lock.lock();
    }
  }
  for (std::thread& thread : threads) thread.join();
  if (tick) tick();
  if (firstFailure) std::rethrow_exception(firstFailure);
}

}  // namespace publisher
