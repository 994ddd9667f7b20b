/*
 * Turns libcurl's callbacks and the transfer counters into bar positions and short texts, set on
 * the reporter's pending record and then applied. For the manifest, ReadHeaderLine sets the bars'
 * range before WriteManifestData collects the body and moves them. File data goes through
 * ReportTransferProgress, which measures speed over a sampling window kept in the shared counters.
 */
#include "engine/progress.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/clock.h"

namespace engine {
namespace {

// The result is cut to 63 characters, so this suits short number texts only.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[64];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

std::size_t ReadHeaderLine(char* data, std::size_t size, std::size_t count, void* context) {
  auto& receiver = *static_cast<ManifestReceiver*>(context);
  const std::size_t bytes = size * count;
  // The guard is there because an exception must not unwind through libcurl's C code.
  return receiver.guard.Run([&] {
    std::string_view line(data, bytes);
    if (line.find("Content-Length:") == std::string_view::npos) return bytes;
    std::string number(line.substr(line.find(':') + 1));
    long long length = 0;
    // Without a number the bars keep what they have.
    if (std::sscanf(number.c_str(), "%lld", &length) != 1) return bytes;
    receiver.reporter.pending()
        .SetFilePosition(0)
        .SetFileMax(length)
        .SetTotalPosition(0)
        .SetTotalMax(length);
    receiver.reporter.Apply();
    return bytes;
  });
}

std::size_t WriteManifestData(char* data, std::size_t size, std::size_t count, void* context) {
  auto& receiver = *static_cast<ManifestReceiver*>(context);
  const std::size_t bytes = size * count;
  return receiver.guard.Run([&]() -> std::size_t {
    // Checked before appending, so the text never grows past the limit; returning 0 for a
    // non-empty chunk makes libcurl abort.
    if (receiver.text.size() + bytes > kMaxManifestBytes) {
      receiver.tooLarge = true;
      return 0;
    }
    receiver.text.append(data, bytes);
    const auto received = static_cast<std::int64_t>(receiver.text.size());
    UiUpdate& pending = receiver.reporter.pending();
    const std::int64_t expected = receiver.reporter.TotalMax();
    pending.SetDownloadText(
        Format("%.1lf MB of %.1f MB", received * 0.000001, expected * 0.000001));
    pending.SetFilePosition(received).SetTotalPosition(received);
    // The counters' start and sample are not moved here, so the speed is an average, not a recent
    // rate.
    const double seconds = receiver.counters.SecondsSince(platform::PerformanceCounter());
    pending.SetSpeedText(FormatSpeed(received / seconds));
    receiver.reporter.Apply();
    return bytes;
  });
}

std::string FormatSize(double bytes) {
  // Exactly 1,000,000,000 bytes still reads "1000 MB".
  return bytes > 1'000'000'000 ? Format("%.1lf GB", bytes * 0.000000001)
                               : Format("%.0lf MB", bytes * 0.000001);
}

// The percentage multiplies before it divides and drops the fraction: 1,230,000,000 of
// 2,000,000,000 bytes gives 61, not 61.5.
std::string FormatDownloadText(std::uint64_t receivedBytes, std::int64_t totalBytes) {
  std::string text = FormatSize(static_cast<double>(receivedBytes)) + " of " +
                     FormatSize(static_cast<double>(totalBytes));
  // Nothing to relate to when no total is known.
  const std::uint32_t percent =
      totalBytes > 0
          ? static_cast<std::uint32_t>(static_cast<std::int64_t>(receivedBytes) * 100 / totalBytes)
          : 0;
  text += Format(" (%u%%)", percent);
  return text;
}

void ReportTransferProgress(Reporter& reporter, TransferCounters& counters,
                            std::uint64_t streamConsumed) {
  UiUpdate& pending = reporter.pending();
  pending.SetTotalPosition(static_cast<std::int64_t>(counters.receivedBytes));
  pending.SetFilePosition(static_cast<std::int64_t>(streamConsumed));
  pending.SetDownloadText(FormatDownloadText(counters.receivedBytes, counters.totalBytes));
  const std::int64_t now = platform::PerformanceCounter();
  // The counter must advance by more than one second's ticks before a new speed is set.
  if (now - counters.startCounter > counters.counterFrequency) {
    const double seconds = counters.SecondsSince(now);
    pending.SetSpeedText(
        FormatSpeed(static_cast<double>(counters.receivedBytes - counters.sampleBytes) / seconds));
    // Both move together, so the next speed covers just the bytes and time since this sample.
    counters.startCounter = now;
    counters.sampleBytes = counters.receivedBytes;
  }
  reporter.Apply();
}

// The unit is chosen before rounding, so 999,600 gives "1000 KB/s", not "1.0 MB/s".
std::string FormatSpeed(double bytesPerSecond) {
  if (bytesPerSecond < 1000) return Format("%.0f B/s", bytesPerSecond);
  if (bytesPerSecond < 1'000'000) return Format("%.0f KB/s", bytesPerSecond * 0.001);
  return Format("%.1f MB/s", bytesPerSecond * 0.000001);
}

}  // namespace engine
