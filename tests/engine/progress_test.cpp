/*
 * Pins the texts and bar values that a transfer's progress produces. Two tables cover the
 * formatting functions; the fixture tests then feed header lines, manifest chunks and hand-set
 * counters to the reporting functions and read the outcome from the fixture's bars and labels. The
 * speed depends on elapsed clock counts, so the last test moves the start count back instead of
 * sleeping.
 */
#include "engine/progress.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "platform/clock.h"

namespace engine {
namespace {

// The unit follows from the speed before rounding: 999.6 is below 1000, so it stays in bytes and
// prints as 1000 B/s, and 999'999 likewise gives 1000 KB/s.
TEST(FormatSpeed, Table) {
  struct {
    double speed;
    const char* text;
  } cases[] = {
      {0, "0 B/s"},           {999.4, "999 B/s"},      {999.6, "1000 B/s"},       {1000, "1 KB/s"},
      {999'999, "1000 KB/s"}, {1'000'000, "1.0 MB/s"}, {12'345'678, "12.3 MB/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSpeed(c.speed), c.text) << c.speed;
}

// The percentage is cut, not rounded: 499 of 1000 shows 49%. GB begins above 1'000'000'000, so
// exactly that many bytes still read 1000 MB.
TEST(FormatDownloadText, Table) {
  struct {
    std::uint64_t received;
    std::int64_t total;
    const char* text;
  } cases[] = {
      {25'000'000, 50'000'000, "25 MB of 50 MB (50%)"},
      {1'234'567'890, 2'000'000'000, "1.2 GB of 2.0 GB (61%)"},
      {499, 1000, "0 MB of 0 MB (49%)"},
      {1'000'000'000, 2'000'000'000, "1000 MB of 2.0 GB (50%)"},
      {1'000'000'001, 2'000'000'000, "1.0 GB of 2.0 GB (50%)"},
      {1'000'000'000, 1'000'000'000, "1000 MB of 1000 MB (100%)"},
      // No total known: nothing to relate to.
      {5, 0, "0 MB of 0 MB (0%)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDownloadText(c.received, c.total), c.text);
}

class ProgressReport : public testing_support::EngineTest {};

TEST_F(ProgressReport, ContentLengthSetsBothBarsOtherLinesChangeNothing) {
  auto reporter = NewReporter();
  engine::TransferCounters counters;
  ManifestReceiver receiver{reporter, counters, {}, {}};
  struct {
    std::string line;
    std::int64_t max;  // both bars' maximum afterwards
  } cases[] = {
      {"Content-Length: 1234\r\n", 1234}, {"Content-Type: text/xml\r\n", 1234},
      {"content-length: 99\r\n", 1234},  // other case: not recognised
      {"Content-Length:\r\n", 1234},     // no number: the bars keep theirs
      {"Content-Length:   77\r\n", 77},
  };
  // All cases go through one receiver in this order, so an expected 1234 after the first line
  // means that the maximum was left alone.
  for (auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ReadHeaderLine(c.line.data(), 1, c.line.size(), &receiver), c.line.size());
    EXPECT_EQ(fileBar.Max(), c.max);
    EXPECT_EQ(totalBar.Max(), c.max);
  }
}

TEST_F(ProgressReport, ManifestChunksReportSizeOfTheKnownLength) {
  auto reporter = NewReporter();
  engine::TransferCounters counters;
  ManifestReceiver receiver{reporter, counters, {}, {}};
  std::string header = "Content-Length: 2500000\r\n";
  (void)ReadHeaderLine(header.data(), 1, header.size(), &receiver);
  std::string chunk(1'200'000, 'x');
  EXPECT_EQ(WriteManifestData(chunk.data(), 1, chunk.size(), &receiver), chunk.size());
  EXPECT_EQ(download.text, "1.2 MB of 2.5 MB");
  EXPECT_EQ(fileBar.Position(), 1'200'000);
  EXPECT_EQ(totalBar.Position(), 1'200'000);
  EXPECT_FALSE(speed.text.empty());
}

TEST_F(ProgressReport, SpeedIsSampledAtMostOnceASecond) {
  auto reporter = NewReporter();
  engine::TransferCounters counters;
  counters.totalBytes = 10'000'000;
  counters.Restart();
  for (std::uint64_t received : {1'000'000u, 2'000'000u}) {
    counters.receivedBytes = received;
    ReportTransferProgress(reporter, counters, 0);
    EXPECT_EQ(totalBar.Position(), static_cast<std::int64_t>(received));
  }
  EXPECT_EQ(download.text, "2 MB of 10 MB (20%)");
  EXPECT_EQ(speed.history, std::vector<std::string>{});  // within the first second: no speed

  // Two seconds later: the bytes since the last sample over the time since it.
  counters.startCounter -= 2 * counters.counterFrequency;
  // 4'000'000 bytes over about two seconds give 2.0 MB/s; the test's own run time disappears in
  // the rounding.
  counters.sampleBytes = 1'000'000;
  counters.receivedBytes = 5'000'000;
  ReportTransferProgress(reporter, counters, 0);
  ASSERT_EQ(speed.history.size(), 1u);
  EXPECT_EQ(speed.text, "2.0 MB/s");
  // The sample point has moved up, so these bytes cannot count towards a later speed.
  EXPECT_EQ(counters.sampleBytes, 5'000'000u);
}

}  // namespace
}  // namespace engine
