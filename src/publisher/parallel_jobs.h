#pragma once
// Runs numbered jobs on a fixed number of worker threads while the calling thread reports
// progress. After the first job fails no further job is started; the jobs already running
// finish, and the first failure is rethrown on the calling thread once every worker has ended.
#include <chrono>
#include <cstddef>
#include <functional>

namespace publisher {

// Calls job(i) for every i below `count`, in increasing order of hand-out, on `workers`
// threads; calls tick() on the calling thread about every `interval` and once at the end.
void RunParallelJobs(std::size_t count, unsigned workers,
                     const std::function<void(std::size_t)>& job, const std::function<void()>& tick,
                     std::chrono::milliseconds interval = std::chrono::milliseconds(100));

}  // namespace publisher
