// The text forms of time stamps and digests. Which paths may stand in a manifest is decided by
// one table that runs through the updater's and the publisher's reader
// (tests/publisher/manifest_paths_test.cpp).
#include "engine/manifest_format.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

// The limit is on the value, not on the number of digits: 19 digits with leading zeros give 1,
// while 1 followed by sixteen zeros is 2^64 and is refused. Writing back gives the value's one
// form, so lower case and leading zeros are not kept.
TEST(TimestampText, ParsesOnlyPlainHexadecimalAndFormatsUpperCase) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;  // nullopt: refused
    const char* formatted;               // the value written back
  } cases[] = {
      {"1D9F0A", 0x1D9F0A, "1D9F0A"},
      {"1d9f0a", 0x1D9F0A, "1D9F0A"},
      {"FFFFFFFFFFFFFFFF", ~0ULL, "FFFFFFFFFFFFFFFF"},
      {"0", 0, "0"},
      {"0000000000000000001", 1, "1"},  // leading zeros do not count towards 64 bits
      {"", std::nullopt, nullptr},
      {"0x10", std::nullopt, nullptr},
      {"10000000000000000", std::nullopt, nullptr},
      {"12 ", std::nullopt, nullptr},
      {" 12", std::nullopt, nullptr},
      {"-1", std::nullopt, nullptr},
      {"+1", std::nullopt, nullptr},
      {"G", std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseTimestampText(c.text), c.value);
    // Refused rows have no value to format, and their expected text is null.
    if (c.value) {
      EXPECT_EQ(FormatTimestampText(*c.value), c.formatted);
    }
  }
}

// Leading zeros are allowed here, unlike in a serial. The upper end is 2^53, and one more is
// refused. The whole text must be digits: "12abc" is not read as 12, nor "1e3" as 1.
TEST(LengthText, PlainDecimalFromZeroToTheLargestFile) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;  // nullopt: refused
  } cases[] = {
      {"0", 0},
      {"4096", 4096},
      {"007", 7},
      {"9007199254740992", kMaxEntrySize},
      {"9007199254740993", std::nullopt},
      {"99999999999999999999", std::nullopt},  // beyond 64 bits
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"12abc", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLengthText(c.text), c.value) << c.text;
}

// The two parsers differ only in what may follow the 32nd digit: nothing for ParseDigestText,
// anything for ParseDigestPrefix. Both need 32 real digits first, so "0x" at the front is refused
// although that text has the right length.
TEST(DigestText, ExactlyThirtyTwoDigitsForTheSelfEntryAndAPrefixForFileEntries) {
  const Md5Digest digest{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                         0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  struct Case {
    const char* text;
    bool exact;   // ParseDigestText gives `digest`
    bool prefix;  // ParseDigestPrefix gives `digest`
  } cases[] = {
      {"0123456789ABCDEF0123456789abcdef", true, true},
      {"0123456789ABCDEF0123456789abcdefX", false, true},
      {"0123456789abcdef0123456789abcdef0", false, true},
      {"", false, false},
      {"0123", false, false},
      {"0123456789abcdef0123456789abcde", false, false},
      {"0123456789abcdef0123456789abcdeg", false, false},
      {"g123456789abcdef0123456789abcdef", false, false},
      {" 123456789abcdef0123456789abcdef", false, false},
      {"0x23456789abcdef0123456789abcdef", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The digest is wrapped in an optional because both branches of the conditional need a common
    // type.
    EXPECT_EQ(ParseDigestText(c.text), c.exact ? std::optional(digest) : std::nullopt);
    EXPECT_EQ(ParseDigestPrefix(c.text), c.prefix ? std::optional(digest) : std::nullopt);
  }
  // Digests are written in lower case, so a hash text with capitals does not come back letter for
  // letter.
  EXPECT_EQ(DigestHex(digest), "0123456789abcdef0123456789abcdef");
}

// The value is held unsigned but must fit a signed 64-bit integer, so 2^63 is refused although the
// type could hold it. Zero is no serial, and refusing leading zeros leaves each number exactly one
// text.
TEST(SerialText, PlainDecimalWithoutLeadingZeroFromOneToTheLargestSigned64BitValue) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;  // nullopt: refused
  } cases[] = {
      {"1", 1},
      {"1700000000", 1'700'000'000},
      {"9223372036854775807", 9'223'372'036'854'775'807ULL},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551616", std::nullopt},  // beyond 64 bits
      {"99999999999999999999", std::nullopt},
      {"0", std::nullopt},
      {"01", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
  };
  // Overflow has to be noticed while the digits are read. Kept to 64 bits, 99999999999999999999
  // would become 7766279631452241919, which lies inside the allowed range and would pass a check
  // made only at the end.
  for (const Case& c : cases) EXPECT_EQ(ParseSerialText(c.text), c.value) << c.text;
}

// Every field has a fixed width and the day is checked against its month and year: 2024 has a
// February 29, but 2100 does not, being divisible by 100 and not by 400. For 2024-02-29T12:00:00Z,
// 19782 whole days of 86400 seconds plus 43200 give 1709208000. A moment before 1970 is negative,
// so -1 is a real result and only nullopt means refused.
TEST(ExpiresText, OneUtcFormWithACalendarDate) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;  // seconds since 1970; nullopt: refused
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:01Z", 1},
      {"1969-12-31T23:59:59Z", -1},
      {"2001-09-09T01:46:40Z", 1'000'000'000},
      {"2038-01-19T03:14:08Z", std::int64_t{1} << 31},
      {"2024-02-29T12:00:00Z", 1'709'208'000},
      {"9999-12-31T23:59:59Z", 253'402'300'799},
      {"2023-02-29T12:00:00Z", std::nullopt},  // not a leap year
      {"2100-02-29T00:00:00Z", std::nullopt},
      {"2024-04-31T00:00:00Z", std::nullopt},
      {"2024-00-10T00:00:00Z", std::nullopt},
      {"2024-13-10T00:00:00Z", std::nullopt},
      {"2024-01-00T00:00:00Z", std::nullopt},
      {"2024-01-10T24:00:00Z", std::nullopt},
      {"2024-01-10T23:60:00Z", std::nullopt},
      {"2024-01-10T23:59:60Z", std::nullopt},  // no leap seconds
      {"2024-01-10T23:59:59", std::nullopt},
      {"2024-01-10T23:59:59z", std::nullopt},
      {"2024-01-10 23:59:59Z", std::nullopt},
      {"2024-01-10T23:59:59+00:00", std::nullopt},
      {"2024-1-10T23:59:59Z", std::nullopt},
      {"+024-01-10T23:59:59Z", std::nullopt},
      {"2024-01-10T23:59:59.5Z", std::nullopt},
      {"", std::nullopt},
  };
  // The text is added to the message because a failed row does not stop the loop, and the values
  // alone would not tell which row it was.
  for (const Case& c : cases) EXPECT_EQ(ParseExpiresText(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace engine
