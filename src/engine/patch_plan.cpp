/*
 * Turns a chunk index and the chunks found in a local copy into offsets to copy from and byte
 * ranges to fetch, then weighs that fetch against the whole file. PlanPatch first matches chunks
 * by digest, then joins neighbours without a match into runs, so one range serves several chunks.
 */
#include "engine/patch_plan.h"

#include <cstring>
#include <unordered_map>

namespace engine {
namespace {

// The digest's leading bytes serve as the hash, since SHA-256 output is already evenly spread; the
// map still compares whole digests.
struct DigestHash {
  std::size_t operator()(const Sha256Digest& digest) const {
    std::size_t value = 0;
    std::memcpy(&value, digest.data(), sizeof value);
    return value;
  }
};

}  // namespace

std::optional<PatchPlan> PlanPatch(const ChunkIndex& index, const std::vector<LocalChunk>& local,
                                   std::uint64_t compressedSize, std::size_t from) {
  std::unordered_map<Sha256Digest, const LocalChunk*, DigestHash> held;
  // Of local chunks with equal digests the first stays.
  for (const LocalChunk& chunk : local) held.try_emplace(chunk.sha256, &chunk);

  PatchPlan plan;
  const std::vector<IndexedChunk>& chunks = index.chunks;
  const std::uint64_t streamBits = compressedSize * 8;
  // This also turns away a compressedSize of 0 when there are chunks, so compressedSize - 1 below
  // cannot wrap.
  if (!chunks.empty() && chunks.back().bitOffset >= streamBits) return std::nullopt;
  plan.localOffsets.resize(chunks.size());
  for (std::size_t i = from; i < chunks.size(); ++i) {
    const auto found = held.find(chunks[i].sha256);
    if (found != held.end() && found->second->length == chunks[i].length)
      plan.localOffsets[i] = found->second->offset;
  }
  for (std::size_t i = from; i < chunks.size();) {
    if (plan.localOffsets[i]) {
      ++i;
      continue;
    }
    FetchRun run;
    run.firstChunk = i;
    while (i < chunks.size() && !plan.localOffsets[i]) ++i;
    run.endChunk = i;
    run.firstBit = chunks[run.firstChunk].bitOffset;
    run.endBit = i < chunks.size() ? chunks[i].bitOffset : kToEndMarker;
    run.firstByte = run.firstBit / 8;
    // endBit is exclusive: bits 100 to 200 need bytes 12 to 24.
    run.lastByte = run.endBit == kToEndMarker ? compressedSize - 1 : (run.endBit - 1) / 8;
    // Runs that share a byte would need ranges that overlap; no real stream has them.
    if (!plan.runs.empty() && plan.runs.back().lastByte >= run.firstByte) return std::nullopt;
    plan.fetchBytes += run.lastByte - run.firstByte + 1;
    plan.runs.push_back(run);
  }
  return plan;
}

bool PatchPays(const PatchPlan& plan, std::uint64_t indexBytes, std::uint64_t compressedSize) {
  return static_cast<double>(plan.fetchBytes + indexBytes) <
         kPatchWorthShare * static_cast<double>(compressedSize);
}

}  // namespace engine
