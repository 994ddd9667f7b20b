#pragma once
// The byte counts and clock of a run's transfers, from which the size and speed lines are
// drawn. Worker thread only.
#include <cstdint>

#include "platform/clock.h"

namespace engine {

struct TransferCounters {
  // Bytes the current download list will transfer (compressed sizes).
  std::int64_t totalBytes = 0;
  // Bytes received since the download list started.
  std::uint64_t receivedBytes = 0;
  // The performance counter at the last speed sample, and receivedBytes then.
  std::int64_t startCounter = 0;
  std::uint64_t sampleBytes = 0;
  // Read once per run.
  std::int64_t counterFrequency = platform::CounterFrequency();

  // A new list of totalBytes: nothing received, the clock starts now.
  void Restart() {
    receivedBytes = 0;
    sampleBytes = 0;
    startCounter = platform::PerformanceCounter();
  }
  [[nodiscard]] double SecondsSince(std::int64_t counter) const {
    return static_cast<double>(counter - startCounter) / static_cast<double>(counterFrequency);
  }
};

}  // namespace engine
