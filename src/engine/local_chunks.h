#pragma once
// The content-defined chunks of a local copy of a big file, with their SHA-256: what a patch
// can take from the disk instead of fetching it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/sha256.h"
#include "platform/file_system.h"

namespace engine {

struct LocalChunk {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  Sha256Digest sha256{};
};

// Told of the bytes read so far; false stops the reading.
using ReadProgress = std::function<bool(std::uint64_t bytesRead)>;

// Told of chunks as soon as they are hashed, in file order, while their bytes are at hand:
// `bytes` holds them one after the other. False stops the reading.
using ChunksHashed =
    std::function<bool(const std::uint8_t* bytes, const LocalChunk* chunks, std::size_t count)>;

// Cuts `file` into content-defined chunks from its start and hashes them, on `threads`
// threads. Nothing when it cannot be read or a callback stopped it.
[[nodiscard]] std::optional<std::vector<LocalChunk>> HashLocalChunks(
    platform::OsFile& file, unsigned threads, const ReadProgress& progress,
    const ChunksHashed& hashed = nullptr);

}  // namespace engine
