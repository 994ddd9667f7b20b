#pragma once
// Times as the manifest's time stamps and the update mark count them: Windows FILETIME values,
// 100 ns ticks since 1601-01-01 UTC.
#include <cstdint>
#include <ctime>

namespace platform {

// 100 ns ticks between 1601-01-01 and 1970-01-01.
inline constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ULL;

// The FILETIME of a POSIX time; times before 1601 become 0.
[[nodiscard]] std::uint64_t FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds);
inline constexpr std::uint64_t kFileTimeTicksPerDay = 864'000'000'000ULL;

// The FILETIME of the system clock now.
[[nodiscard]] std::uint64_t CurrentFileTime();

}  // namespace platform
