#pragma once
// The high-resolution counter that transfer speeds are measured with (steady clock).
#include <cstdint>

namespace platform {

[[nodiscard]] std::int64_t PerformanceCounter();
// Counter ticks per second.
[[nodiscard]] std::int64_t CounterFrequency();

}  // namespace platform
