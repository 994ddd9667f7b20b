#pragma once
// What a run reports while it transfers: sizes, percentage, speed and both bars. The callbacks
// run on the worker thread inside libcurl and apply through the reporter's pending record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/callback_guard.h"
#include "engine/manifest.h"
#include "engine/reporter.h"
#include "engine/transfer_counters.h"

namespace engine {

// The manifest transfer's context: the text received so far and where to report it.
struct ManifestReceiver {
  Reporter& reporter;
  TransferCounters& counters;
  std::string text;
  CallbackGuard guard;
  // The text grew beyond kMaxManifestBytes and the transfer was stopped.
  bool tooLarge = false;
};

// Header callback of the manifest transfer (`context` is its ManifestReceiver): a
// "Content-Length:" line sets both bars' maximum. Returns the line's byte count.
std::size_t ReadHeaderLine(char* data, std::size_t size, std::size_t count, void* context);

// Write callback of the manifest transfer: keeps the chunk and reports size and average speed.
// Returns 0 (aborting the transfer, tooLarge set) when the manifest grows beyond its limit.
std::size_t WriteManifestData(char* data, std::size_t size, std::size_t count, void* context);

// After every accepted chunk of file data: bars, size text and (at most once a second) speed.
// `streamConsumed` is the compressed bytes of the current file taken so far.
void ReportTransferProgress(Reporter& reporter, TransferCounters& counters,
                            std::uint64_t streamConsumed);

// "999 B/s", "12 KB/s", "12.3 MB/s" (decimal units).
[[nodiscard]] std::string FormatSpeed(double bytesPerSecond);

// "25 MB", "1.2 GB" (decimal units; whole megabytes up to 1 GB).
[[nodiscard]] std::string FormatSize(double bytes);

// "25 MB of 50 MB (50%)", "1.2 GB of 2.0 GB (61%)".
[[nodiscard]] std::string FormatDownloadText(std::uint64_t receivedBytes, std::int64_t totalBytes);

}  // namespace engine
