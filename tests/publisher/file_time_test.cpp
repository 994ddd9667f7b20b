#include "publisher/file_time.h"

#include <gtest/gtest.h>

namespace publisher {
namespace {

TEST(FileTime, ConvertsPosixTimesAndFormatsUpperCaseHex) {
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
    std::uint64_t fileTime = FileTimeFromUnix(c.seconds, c.nanoseconds);
    EXPECT_EQ(fileTime, c.fileTime) << c.seconds;
    EXPECT_EQ(FormatTimestamp(fileTime), c.text) << c.seconds;
    std::uint64_t back = 1;
    EXPECT_TRUE(ParseTimestamp(c.text, back));
    EXPECT_EQ(back, c.fileTime);
  }
}

TEST(FileTime, ParsesOnlyPlainHexadecimal) {
  struct Case {
    const char* text;
    bool ok;
    std::uint64_t value;
  } cases[] = {
      {"1D9F0A", true, 0x1D9F0A},
      {"1d9f0a", true, 0x1D9F0A},
      {"FFFFFFFFFFFFFFFF", true, ~0ULL},
      {"", false, 0},
      {"0x10", false, 0},
      {"10000000000000000", false, 0},
      {"12 ", false, 0},
      {"-1", false, 0},
      {"G", false, 0},
  };
  for (const Case& c : cases) {
    std::uint64_t value = 0;
    EXPECT_EQ(ParseTimestamp(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace publisher
