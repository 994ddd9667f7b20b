#include "engine/patch_plan.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "engine/content_chunks.h"

namespace engine {
namespace {

// Read at a time; chunks are cut and hashed a read's worth at once.
constexpr std::size_t kReadBytes = std::size_t{16} * 1024 * 1024;

struct DigestHash {
  std::size_t operator()(const Sha256Digest& digest) const {
    std::size_t value = 0;
    std::memcpy(&value, digest.data(), sizeof value);
    return value;
  }
};

// Hashes the chunks on `threads` threads, each taking every threads-th chunk.
void HashChunks(const std::uint8_t* base, std::uint64_t baseOffset, LocalChunk* chunks,
                std::size_t count, unsigned threads) {
  auto hashFrom = [&](std::size_t first) {
    for (std::size_t i = first; i < count; i += threads)
      chunks[i].sha256 = Sha256Of(base + (chunks[i].offset - baseOffset), chunks[i].length);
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
  std::vector<std::uint8_t> buffer(kReadBytes + kMaxChunk);
  std::size_t held = 0;        // bytes in the buffer
  std::uint64_t heldFrom = 0;  // the file offset of buffer[0]
  bool ended = false;
  while (!ended || held > 0) {
    while (!ended && held < buffer.size()) {
      const std::int64_t got = file.Read(buffer.data() + held, buffer.size() - held);
      if (got < 0) return std::nullopt;
      if (got == 0) ended = true;
      held += static_cast<std::size_t>(got);
    }
    // The disk reads the next part while this one is cut and hashed.
    if (!ended) file.WillRead(heldFrom + held, kReadBytes);
    if (progress && !progress(heldFrom + held)) return std::nullopt;
    // Cut while a whole largest chunk lies ahead, or the file's end does.
    const std::size_t firstNew = chunks.size();
    std::size_t at = 0;
    while (at < held && (ended || held - at >= kMaxChunk)) {
      const std::size_t length = ChunkLength(buffer.data() + at, held - at);
      chunks.push_back({heldFrom + at, static_cast<std::uint32_t>(length), {}});
      at += length;
    }
    HashChunks(buffer.data(), heldFrom, chunks.data() + firstNew, chunks.size() - firstNew,
               threads);
    if (hashed && !hashed(buffer.data(), chunks.data() + firstNew, chunks.size() - firstNew))
      return std::nullopt;
    std::memmove(buffer.data(), buffer.data() + at, held - at);
    held -= at;
    heldFrom += at;
  }
  return chunks;
}

std::optional<PatchPlan> PlanPatch(const ChunkIndex& index, const std::vector<LocalChunk>& local,
                                   std::uint64_t compressedSize, std::size_t from) {
  std::unordered_map<Sha256Digest, const LocalChunk*, DigestHash> held;
  for (const LocalChunk& chunk : local) held.try_emplace(chunk.sha256, &chunk);

  PatchPlan plan;
  const std::vector<IndexedChunk>& chunks = index.chunks;
  const std::uint64_t streamBits = compressedSize * 8;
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
    run.endBit = i < chunks.size() ? chunks[i].bitOffset : kToStreamEnd;
    run.firstByte = run.firstBit / 8;
    run.lastByte = run.endBit == kToStreamEnd ? compressedSize - 1 : (run.endBit - 1) / 8;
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
