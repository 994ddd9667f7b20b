/*
 * Turns Unix times into FILETIME ticks; the system clock takes the same way.
 */
#include "platform/file_time.h"

#include <chrono>

namespace platform {

std::uint64_t FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
  constexpr std::int64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kEarliest =
      -static_cast<std::int64_t>(kUnixEpochFileTime / kTicksPerSecond);
  // Tested before the multiplication, which could overflow for a far negative value; kEarliest is
  // -11644473600.
  if (seconds < kEarliest) return 0;
  std::int64_t ticks = seconds * kTicksPerSecond + nanoseconds / 100;
  std::int64_t result = static_cast<std::int64_t>(kUnixEpochFileTime) + ticks;
  // At kEarliest itself, negative nanoseconds can still lead below zero: -100 gives -1.
  return result < 0 ? 0 : static_cast<std::uint64_t>(result);
}

std::uint64_t CurrentFileTime() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return FileTimeFromUnix(ns / 1000000000, ns % 1000000000);
}

}  // namespace platform
