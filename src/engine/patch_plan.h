#pragma once
// What patching a big file takes: which chunks of its new version (its chunk index) the local
// copy already holds, and which compressed bits must be fetched for the others. Chunks are
// matched by their SHA-256 wherever they lie in the local copy, so a chunk that moved is
// still copied.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/block_run.h"
#include "engine/chunk_index.h"
#include "engine/local_chunks.h"

namespace engine {

// Chunks [firstChunk, endChunk) of the new version, none held locally: their blocks lie in the
// ".bz2" from firstBit to endBit (kToEndMarker: the end marker).
struct FetchRun {
  std::size_t firstChunk = 0;
  std::size_t endChunk = 0;
  std::uint64_t firstBit = 0;
  std::uint64_t endBit = 0;
  // The bytes that hold those bits.
  std::uint64_t firstByte = 0;
  std::uint64_t lastByte = 0;
};

struct PatchPlan {
  // Per chunk of the new version: where the local copy holds it, or nothing when it is fetched
  // (or was written before the plan's first chunk).
  std::vector<std::optional<std::uint64_t>> localOffsets;
  std::vector<FetchRun> runs;  // ascending, their bytes apart
  std::uint64_t fetchBytes = 0;
};

// The plan for the file whose ".bz2" is `compressedSize` bytes, from chunk `from` on (the
// chunks before are written already); nothing when the index does not fit that stream (a bit
// offset beyond it).
[[nodiscard]] std::optional<PatchPlan> PlanPatch(const ChunkIndex& index,
                                                 const std::vector<LocalChunk>& local,
                                                 std::uint64_t compressedSize,
                                                 std::size_t from = 0);

// A patch pays when what it fetches, its index included, stays under this share of the whole
// ".bz2"; above it, one plain download is simpler and hardly slower.
inline constexpr double kPatchWorthShare = 0.7;
[[nodiscard]] bool PatchPays(const PatchPlan& plan, std::uint64_t indexBytes,
                             std::uint64_t compressedSize);

}  // namespace engine
