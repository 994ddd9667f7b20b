#include "engine/local_chunks.h"

#include <algorithm>
#include <thread>

#include "engine/content_chunks.h"

namespace engine {
namespace {

// Read at a time; chunks are cut and hashed a read's worth at once.
constexpr std::size_t kReadBytes = std::size_t{16} * 1024 * 1024;

// Hashes the chunks, whose bytes lie one after the other from `bytes`, on `threads` threads,
// each taking every threads-th chunk.
void HashChunks(const std::uint8_t* bytes, LocalChunk* chunks, std::size_t count,
                unsigned threads) {
  if (count == 0) return;
  const std::uint64_t base = chunks[0].offset;
  auto hashFrom = [&](std::size_t first) {
    for (std::size_t i = first; i < count; i += threads)
      chunks[i].sha256 = Sha256Of(bytes + (chunks[i].offset - base), chunks[i].length);
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads && t < count; ++t) helpers.emplace_back(hashFrom, t);
  hashFrom(0);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace

std::optional<std::vector<LocalChunk>> HashLocalChunks(platform::OsFile& file, unsigned threads,
                                                       const ReadProgress& progress,
                                                       const ChunksHashed& hashed) {
  threads = std::max(threads, 1u);
  std::vector<LocalChunk> chunks;
  ChunkCutter cutter(kReadBytes);
  for (bool ended = false; !ended;) {
    const std::span<std::uint8_t> room = cutter.Room(kReadBytes);
    std::size_t filled = 0;
    while (!ended && filled < room.size()) {
      const std::int64_t got = file.Read(room.data() + filled, room.size() - filled);
      if (got < 0) return std::nullopt;
      ended = got == 0;
      filled += static_cast<std::size_t>(got);
    }
    cutter.Add(filled);
    if (ended) {
      cutter.End();
    } else {
      // The disk reads the next part while this one is cut and hashed.
      file.WillRead(cutter.BytesAdded(), kReadBytes);
    }
    if (progress && !progress(cutter.BytesAdded())) return std::nullopt;
    const std::size_t firstNew = chunks.size();
    const std::uint8_t* bytes = nullptr;
    while (const std::optional<ChunkCutter::Chunk> chunk = cutter.Next()) {
      if (!bytes) bytes = chunk->bytes.data();
      chunks.push_back({chunk->offset, static_cast<std::uint32_t>(chunk->bytes.size()), {}});
    }
    const std::size_t count = chunks.size() - firstNew;
    HashChunks(bytes, chunks.data() + firstNew, count, threads);
    if (hashed && !hashed(bytes, chunks.data() + firstNew, count)) return std::nullopt;
  }
  return chunks;
}

}  // namespace engine
