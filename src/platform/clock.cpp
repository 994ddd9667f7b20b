/*
 * Supplies a steady nanosecond count, which system clock changes do not move, and its matching
 * rate.
 */
#include "platform/clock.h"

#include <chrono>

namespace platform {

std::int64_t PerformanceCounter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Must match the nanosecond cast in PerformanceCounter.
std::int64_t CounterFrequency() {
  return 1'000'000'000;
}

}  // namespace platform
