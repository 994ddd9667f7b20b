#pragma once
// The chunk index that lies beside a big file's ".bz2" ("NAME.bz2.chunks"): where each of the
// file's content-defined chunks (content_chunks.h) starts in the compressed stream, so that an
// updater holding an older version can fetch only the chunks it lacks. Every chunk ends a bzip2
// block, so each starts a block of its own.
//
// Format, all numbers little-endian:
//   "VCHK"          4 bytes
//   version         1 byte, 1
//   block size      1 byte, the stream's level digit, 1 to 9
//   reserved        2 bytes, 0
//   count           4 bytes, the number of chunks
//   count entries, 44 bytes each:
//     length        4 bytes, the chunk's bytes in the file, 1 to kMaxChunk
//     bit offset    8 bytes, where the chunk's first block starts in the ".bz2"; after the
//                   stream header, and rising from chunk to chunk
//     SHA-256       32 bytes, of the chunk's bytes
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sha256.h"

namespace engine {

inline constexpr std::string_view kChunkIndexSuffix = ".chunks";

struct IndexedChunk {
  std::uint32_t length = 0;
  std::uint64_t bitOffset = 0;
  Sha256Digest sha256{};
  bool operator==(const IndexedChunk&) const = default;
};

struct ChunkIndex {
  int blockSizeDigit = 9;
  std::vector<IndexedChunk> chunks;
  bool operator==(const ChunkIndex&) const = default;
};

// The most bytes an index of a file of `length` bytes can take (one entry per smallest chunk,
// and one more), and never more than 64 MiB, the cap too where the length is not known:
// whatever is longer is no index, and is not read whole.
[[nodiscard]] std::size_t MaxChunkIndexBytes(std::optional<std::int64_t> length);

[[nodiscard]] std::string EncodeChunkIndex(const ChunkIndex& index);
// Why bytes are not a chunk index.
enum class [[nodiscard]] ChunkIndexStatus{
    kOk,
    kNoMagic,          // shorter than the header, or not "VCHK"
    kOtherVersion,     // a version this reader does not know
    kBadBlockSize,     // a block size digit outside 1 to 9
    kReservedNotZero,  // the reserved bytes are not 0
    kOtherCount,       // the bytes after the header are not `count` whole entries
    kBadLength,        // a chunk of 0 bytes or over kMaxChunk
    kOffsetNotRising,  // a chunk starting in the stream header or not after the one before
};

// What reading an index found, as pugixml's parse result tells it: the status and where, the
// offset in the bytes of the field at fault (0 when they are an index). True when they are one.
struct [[nodiscard]] ChunkIndexRead {
  ChunkIndexStatus status = ChunkIndexStatus::kOk;
  std::size_t offset = 0;
  ChunkIndex index;  // what was read; whole only when the status is kOk
  explicit operator bool() const { return status == ChunkIndexStatus::kOk; }
};

[[nodiscard]] ChunkIndexRead ReadChunkIndex(std::string_view bytes);
// The status in words, for instance "the chunk offsets do not rise".
[[nodiscard]] const char* ChunkIndexStatusText(ChunkIndexStatus status);
// Where chunk `chunk`'s entry begins in an index, and the chunk whose entry holds byte `offset`
// (nothing for the header's bytes).
[[nodiscard]] std::size_t ChunkEntryOffset(std::size_t chunk);
[[nodiscard]] std::optional<std::size_t> ChunkAtIndexOffset(std::size_t offset);

// Nothing for bytes that are not an index of this version, or whose entries cannot describe a
// file (a length of 0 or over kMaxChunk, offsets that do not rise, bytes left over): an updater
// then downloads the whole file.
[[nodiscard]] std::optional<ChunkIndex> DecodeChunkIndex(std::string_view bytes);

// True when the chunks can lie where the index says in a ".bz2" of `compressedSize` bytes:
// each begins a bzip2 block of its own, so from its offset to the next chunk's (the last one's:
// to the stream's end marker) lie at least the fixed fields of one block. An index packed
// tighter describes no stream of that size, whatever it would make a patch write.
[[nodiscard]] bool IndexFitsStream(const ChunkIndex& index, std::uint64_t compressedSize);

}  // namespace engine
