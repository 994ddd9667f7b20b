#pragma once
// The write callback of every file transfer: the body is a sequence of bzip2 streams, one per
// entry of the download list from the worker's current entry on. Each stream is decompressed,
// hashed and written while it arrives; at its end the digest is compared and the file is put
// in place, and the next entry's file is opened.
#include <cstddef>

namespace engine {

class TDownloaderThread;

// Returns the chunk's byte count to go on, or 0 to abort the transfer (after a box for
// anything but a body that is not bzip2 data, which is kept in the worker's serverReply).
std::size_t WriteDownloadedData(char* data, std::size_t size, std::size_t count, void* worker);

// Big files: the next transfer's body may be decoded block by block on several threads.
void WantBlockDecoding(TDownloaderThread& worker);
// After a big file's transfer: when it completed, decodes and writes the rest of its stream
// and handles its end as the last chunk would; then ends the decoding threads. False when
// that failed (as a chunk refused by WriteDownloadedData).
bool FinishBlockDecoding(TDownloaderThread& worker, bool completed);

// Closes the file being written and drops its temporary, leaving the target as it was.
void DiscardOutput(TDownloaderThread& worker);

}  // namespace engine
