#pragma once
// `publish check SERVER_DIR`: proves that the chunk indexes of a publication serve patches. For
// every entry that names an index: the index is the one the manifest names, and every chunk it
// lists decodes on its own from its bit offset in the ".bz2" to its length and SHA-256; the
// chunks together make the file the entry's MD5 names. The same reads an updater makes when it
// patches, done here once for every chunk.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/chunk_index.h"

namespace publisher {

// Why one entry's index would not serve patches.
enum class [[nodiscard]] IndexProblem{
    kNone,
    kMissing,
    kNotRegular,        // a link, a folder, a FIFO or a device
    kTooLarge,          // larger than any index of its file
    kUnreadable,        // `error` tells why
    kOtherDigest,       // not the index the manifest names
    kNotAnIndex,        // `format` tells why, `offset` where
    kOtherLength,       // its chunks add up to another length than the entry's
    kStreamNotRegular,  // the ".bz2" is a link, a folder, a FIFO or a device
    kStreamUnreadable,
    kStreamOtherSize,  // the ".bz2" is not the size the manifest names
    kChunkBeyondStream,
    kChunkDoesNotDecode,
    kChunkOtherBytes,  // decodes to other bytes than the index lists
    kOtherFile,        // the chunks together are not the file the entry's MD5 names
};

// What checking one entry's index found, as pugixml's parse result tells it: the problem and
// where, the offset in the index of the field at fault (for a chunk, its entry's first byte).
// True when there is no problem.
struct [[nodiscard]] EntryCheck {
  IndexProblem problem = IndexProblem::kNone;
  std::size_t offset = 0;
  engine::ChunkIndexStatus format = engine::ChunkIndexStatus::kOk;
  int error = 0;  // the system's error number, for kUnreadable
  explicit operator bool() const { return problem == IndexProblem::kNone; }
};

// The problem in words, for instance "chunk 3 does not decode from its offset".
[[nodiscard]] std::string DescribeEntryCheck(const EntryCheck& check);

struct [[nodiscard]] IndexCheck {
  int files = 0;                      // entries with an index
  std::int64_t chunks = 0;            // chunks checked
  std::vector<std::string> problems;  // one line each: "PATH.bz2.chunks: what is wrong"
};

// Called with the entry's path before it is checked.
using CheckProgress = std::function<void(const std::string& path)>;

// Throws PublishError when the manifest cannot be read.
[[nodiscard]] IndexCheck CheckIndexes(const std::string& server, const CheckProgress& progress);

}  // namespace publisher
