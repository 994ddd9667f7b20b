/*
 * Checks how a byte count becomes short text, above all where rounding drops a decimal or moves to
 * the next unit.
 */
#include "publisher/progress_display.h"

#include <gtest/gtest.h>

namespace publisher {
namespace {

TEST(FormatBytes, ThreeSignificantDigitsInDecimalUnits) {
  // For example, 9995 bytes are 9.995 kB, which rounds up to 10.0 and so gives up one decimal.
  struct Case {
    std::int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {999, "999 B"},
      {1000, "1.00 kB"},
      {1499, "1.50 kB"},
      {9994, "9.99 kB"},
      {9995, "10.0 kB"},  // no "10.00"
      {99949, "99.9 kB"},
      {99950, "100 kB"},  // no "100.0"
      {999499, "999 kB"},
      {999500, "1.00 MB"},  // no "1000 kB"
      {37700000, "37.7 MB"},
      {1024000000, "1.02 GB"},
      {INT64_MAX, "9.22 EB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatBytes(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace publisher
