#pragma once
// What a run reports while it transfers: sizes, percentage, speed and both bars. Callbacks run
// on the worker thread inside libcurl and apply through the worker's pending record.
#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

class TDownloaderThread;

// Header callback of the manifest transfer: a "Content-Length:" line sets both bars'
// maximum. Returns the line's byte count.
std::size_t ReadHeaderLine(char* data, std::size_t size, std::size_t count, void* worker);

// Write callback of the manifest transfer: keeps the chunk and reports size and average speed.
// Returns 0 (aborting the transfer) when the manifest grows beyond its limit.
std::size_t WriteManifestData(char* data, std::size_t size, std::size_t count, void* worker);

// After every accepted chunk of file data: bars, size text and (at most once a second) speed.
void ReportTransferProgress(TDownloaderThread& worker);

// "999 B/s", "12 KB/s", "12.3 MB/s" (decimal units).
[[nodiscard]] std::string FormatSpeed(double bytesPerSecond);

// "25 MB of 50 MB (50%)", "1.2 GB of 2.0 GB (61%)".
[[nodiscard]] std::string FormatDownloadText(std::uint64_t receivedBytes, std::int64_t totalBytes);

}  // namespace engine
