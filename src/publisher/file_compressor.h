#pragma once
// Reading one source file: its digests (MD5 and SHA-256) alone, or its digests and its bzip2
// stream (block size 9) in one pass. Files are streamed in blocks of 1 MiB, never read whole. Safe
// to call from several threads at once.
//
// A file of at least kChunkedMinimum bytes is compressed in content-defined chunks, each
// ending a bzip2 block, on several threads (chunked_bzip2.h): still one ordinary bzip2 stream,
// plus the chunk index that lets an updater fetch only the chunks it lacks. Smaller files are
// one plain stream with no index: they are cheap to fetch whole.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_system.h"

namespace publisher {

// Called with the number of source bytes read since the last call.
using ByteCounter = std::function<void(std::int64_t)>;

// The smallest file that is compressed in chunks with an index: 1 MiB.
inline constexpr std::size_t kChunkedMinimum = std::size_t{1} << 20;

// The digests of a file's bytes, lower-case hexadecimal, as the manifest carries them.
struct FileDigests {
  std::string md5;
  std::string sha256;
};

struct CompressedFile {
  std::string hash;                 // MD5 of the source bytes, lower-case hexadecimal
  std::string sha256;               // SHA-256 of the source bytes, lower-case hexadecimal
  std::int64_t sourceSize = 0;      // bytes read
  std::int64_t compressedSize = 0;  // bytes of the bzip2 stream written
  std::string chunkIndex;           // the encoded chunk index; empty for a plain stream
};

struct CompressSettings {
  bool chunked = true;   // false: always one plain stream, whatever the size
  unsigned threads = 0;  // threads of a chunked stream; 0 means one per processor
};

// Makes every DigestFile and CompressFile under way, and every later one, fail with
// "interrupted" at its next block (true), or lets them run again (false). Async-signal-safe,
// so that Ctrl-C ends a publish through its ordinary clean-up.
void SetStopRequested(bool stop);

// Digests of `source`. Throws PublishError naming the file when it cannot be read.
[[nodiscard]] FileDigests DigestFile(const std::string& source, const ByteCounter& counter);

// Writes the bzip2 stream of `source` to `target` (created or emptied) and digests what it
// read; whether it is chunked follows from the bytes read, not from an earlier size. Throws
// PublishError naming the file on a read or write failure; `target` may then hold part of a
// stream, and the caller removes it.
[[nodiscard]] CompressedFile CompressFile(const std::string& source, const std::string& target,
                                          const ByteCounter& counter,
                                          const CompressSettings& settings = {});
// The same into `output`, a file the caller opened for writing; `target` names it in messages.
// Closes it.
[[nodiscard]] CompressedFile CompressFile(const std::string& source, platform::OsFile& output,
                                          const std::string& target, const ByteCounter& counter,
                                          const CompressSettings& settings = {});

}  // namespace publisher
