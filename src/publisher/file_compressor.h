#pragma once
// Reading one source file: its MD5 digest alone, or its digest and its bzip2 stream (block
// size 9) in one pass. Files are streamed in blocks of 1 MiB, never read whole. Safe to call
// from several threads at once.
#include <cstdint>
#include <functional>
#include <string>

namespace publisher {

// Called with the number of source bytes read since the last call.
using ByteCounter = std::function<void(std::int64_t)>;

struct CompressedFile {
  std::string hash;                 // MD5 of the source bytes, lower-case hexadecimal
  std::int64_t sourceSize = 0;      // bytes read
  std::int64_t compressedSize = 0;  // bytes of the bzip2 stream written
};

// Makes every DigestFile and CompressFile under way, and every later one, fail with
// "interrupted" at its next block (true), or lets them run again (false). Async-signal-safe,
// so that Ctrl-C ends a publish through its ordinary clean-up.
void SetStopRequested(bool stop);

// Digest of `source`. Throws PublishError naming the file when it cannot be read.
[[nodiscard]] std::string DigestFile(const std::string& source, const ByteCounter& counter);

// Writes the bzip2 stream of `source` to `target` (created or emptied) and digests what it
// read. Throws PublishError naming the file on a read or write failure; `target` may then hold
// part of a stream, and the caller removes it.
[[nodiscard]] CompressedFile CompressFile(const std::string& source, const std::string& target,
                                          const ByteCounter& counter);

}  // namespace publisher
