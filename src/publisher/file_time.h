#pragma once
// Manifest time stamps: Windows FILETIME values (100 ns ticks since 1601-01-01 UTC). Their text
// form in the manifest is engine::FormatTimestampText, for instance "1DC6F3A2B4C5D6E".
#include <cstdint>
#include <ctime>

namespace publisher {

// 100 ns ticks between 1601-01-01 and 1970-01-01.
inline constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ULL;

// The FILETIME of a POSIX time; times before 1601 become 0.
[[nodiscard]] std::uint64_t FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds);
// The FILETIME of the system clock now.
[[nodiscard]] std::uint64_t CurrentFileTime();

}  // namespace publisher
