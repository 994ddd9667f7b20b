/*
 * Runs one table of times through three conversions: Unix time to 100 ns ticks since 1601, ticks
 * to hex text, and that text back to ticks.
 */
#include "platform/file_time.h"

#include <gtest/gtest.h>

#include "engine/manifest_format.h"

namespace publisher {
namespace {

TEST(FileTime, ConvertsPosixTimesAndFormatsUpperCaseHex) {
  // For 1700000000 s, adding 11644473600 s gives 13344473600 s, or 133444736000000000 ticks; the
  // 123456700 ns add 1234567 more.
  struct Case {
    std::int64_t seconds;
    std::int64_t nanoseconds;
    std::uint64_t fileTime;
    const char* text;
  } cases[] = {
      {0, 0, 116444736000000000ULL, "19DB1DED53E8000"},
      {0, 199, 116444736000000001ULL, "19DB1DED53E8001"},  // 100 ns ticks, truncated
      {1700000000, 123456700, 133444736001234567ULL, "1DA1747C67FD687"},
      {-11644473600, 0, 0, "0"},  // 1601-01-01
      {-11644473601, 0, 0, "0"},  // before 1601: clamped
      {-1, 0, 116444735990000000ULL, "19DB1DED4A5E980"},
  };
  for (const Case& c : cases) {
    std::uint64_t fileTime = platform::FileTimeFromUnix(c.seconds, c.nanoseconds);
    EXPECT_EQ(fileTime, c.fileTime) << c.seconds;
    EXPECT_EQ(engine::FormatTimestampText(fileTime), c.text) << c.seconds;
    EXPECT_EQ(engine::ParseTimestampText(c.text), c.fileTime) << c.seconds;
  }
}

}  // namespace
}  // namespace publisher
