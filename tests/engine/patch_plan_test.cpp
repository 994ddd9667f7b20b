#include "engine/patch_plan.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/content_chunks.h"
#include "test_support.h"

namespace engine {
namespace {

using testing_support::RandomBytes;

// The chunks of `text` as an index would list them; every chunk's compressed bits are taken to
// be a tenth of its length, after the 32 bits of the stream header.
ChunkIndex IndexOf(const std::string& text, std::uint64_t* compressedSize = nullptr) {
  ChunkIndex index;
  std::uint64_t offset = 0;
  std::uint64_t bit = 32;
  for (std::size_t length : ChunkLengths(text)) {
    index.chunks.push_back(
        {static_cast<std::uint32_t>(length), bit, Sha256Of(text.data() + offset, length)});
    offset += length;
    bit += length / 10 * 8 + 3;  // blocks end anywhere inside a byte
  }
  if (compressedSize) *compressedSize = (bit + 80 + 7) / 8;
  return index;
}

// The chunks of a local copy holding `text`.
std::vector<LocalChunk> LocalChunksOf(const std::string& text) {
  std::vector<LocalChunk> chunks;
  std::uint64_t offset = 0;
  for (std::size_t length : ChunkLengths(text)) {
    chunks.push_back(
        {offset, static_cast<std::uint32_t>(length), Sha256Of(text.data() + offset, length)});
    offset += length;
  }
  return chunks;
}

TEST(PlanPatch, FetchesOnlyTheChunksTheLocalCopyLacks) {
  const std::string old = RandomBytes(12 << 20, 41);
  const std::size_t middle = old.size() / 2;
  const std::string front = old.substr(0, middle);
  const std::string back = old.substr(middle);
  struct Case {
    const char* name;
    std::string updated;
    std::size_t atMostFetched;  // chunks
    bool fetchesToTheEnd;
  } cases[] = {
      {"the same file", old, 0, false},
      {"one byte changed in the middle", front + "x" + back.substr(1), 2, false},
      {"one byte changed at the end", old.substr(0, old.size() - 1) + "x", 1, true},
      {"64 KiB inserted", front + RandomBytes(64 << 10, 42) + back, 3, false},
      {"1 MiB appended", old + RandomBytes(1 << 20, 43), 6, true},
      // Chunks are found wherever they lie in the local copy.
      {"the halves swapped", back + front, 6, true},
      {"nothing in common", RandomBytes(3 << 20, 44), SIZE_MAX, true},
  };
  const std::vector<LocalChunk> local = LocalChunksOf(old);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t compressedSize = 0;
    const ChunkIndex index = IndexOf(c.updated, &compressedSize);
    const std::optional<PatchPlan> plan = PlanPatch(index, local, compressedSize);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->localOffsets.size(), index.chunks.size());
    std::size_t fetched = 0;
    std::uint64_t bytes = 0;
    std::uint64_t position = 0;
    std::size_t run = 0;
    for (std::size_t i = 0; i < index.chunks.size(); ++i) {
      const IndexedChunk& chunk = index.chunks[i];
      if (const std::optional<std::uint64_t> at = plan->localOffsets[i]) {
        // What is copied is the chunk's own bytes.
        EXPECT_EQ(old.substr(*at, chunk.length), c.updated.substr(position, chunk.length)) << i;
      } else {
        ++fetched;
        // Every fetched chunk lies in a run, runs in order, their bits within their bytes.
        while (run < plan->runs.size() && plan->runs[run].endChunk <= i) ++run;
        ASSERT_LT(run, plan->runs.size()) << i;
        const FetchRun& r = plan->runs[run];
        EXPECT_LE(r.firstChunk, i);
        if (i == r.firstChunk) {
          EXPECT_EQ(r.firstBit, chunk.bitOffset);
          EXPECT_EQ(r.firstByte, chunk.bitOffset / 8);
          bytes += r.lastByte - r.firstByte + 1;
          if (r.endChunk < index.chunks.size()) {
            EXPECT_EQ(r.endBit, index.chunks[r.endChunk].bitOffset);
            EXPECT_EQ(r.lastByte, (r.endBit - 1) / 8);
          } else {
            EXPECT_EQ(r.endBit, kToEndMarker);
            EXPECT_EQ(r.lastByte, compressedSize - 1);
          }
        }
      }
      position += chunk.length;
    }
    if (c.atMostFetched != SIZE_MAX) {
      EXPECT_LE(fetched, c.atMostFetched);
    }
    EXPECT_EQ(plan->fetchBytes, bytes);
    EXPECT_EQ(!plan->runs.empty() && plan->runs.back().endBit == kToEndMarker, c.fetchesToTheEnd);
  }
}

TEST(PlanPatch, RefusesAnIndexThatDoesNotFitTheStream) {
  const std::string text = RandomBytes(4 << 20, 51);
  std::uint64_t compressedSize = 0;
  ChunkIndex index = IndexOf(text, &compressedSize);
  index.chunks.back().bitOffset = compressedSize * 8;
  EXPECT_FALSE(PlanPatch(index, {}, compressedSize));
  EXPECT_TRUE(PlanPatch(index, {}, compressedSize + 1));
}

// Two fetched runs with one held chunk between them: when that chunk's bits begin and end
// inside one byte, the runs would share it and their ranges overlap.
TEST(PlanPatch, RefusesRunsThatShareAByte) {
  const std::string text = RandomBytes(3 * kMaxChunk, 52);
  std::uint64_t compressedSize = 0;
  const ChunkIndex real = IndexOf(text, &compressedSize);
  ASSERT_GE(real.chunks.size(), 3u);
  // Only the second chunk is held.
  const std::vector<LocalChunk> local{{0, real.chunks[1].length, real.chunks[1].sha256}};
  const std::uint64_t held = real.chunks[1].bitOffset;  // 3 bits into its byte
  ASSERT_EQ(held % 8, 3u);
  const struct Case {
    const char* name;
    std::uint64_t thirdBit;  // where the chunk after the held one begins
    bool planned;
  } cases[] = {
      {"the held chunk's bits inside one byte", held + 1, false},
      {"ending on that byte's last bit", held - 3 + 7, false},
      {"ending on that byte's end", held - 3 + 8, true},
      {"as the index has it", real.chunks[2].bitOffset, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkIndex index = real;
    // The chunks after the held one keep their spacing.
    const std::uint64_t shift = real.chunks[2].bitOffset - c.thirdBit;
    for (std::size_t i = 2; i < index.chunks.size(); ++i) index.chunks[i].bitOffset -= shift;
    const std::optional<PatchPlan> plan = PlanPatch(index, local, compressedSize);
    ASSERT_EQ(plan.has_value(), c.planned);
    if (!plan) continue;
    ASSERT_EQ(plan->runs.size(), 2u);
    EXPECT_LT(plan->runs[0].lastByte, plan->runs[1].firstByte);
  }
}

// A patch pays only when what it fetches, its index included, stays under the share of the
// whole ".bz2": at the boundary it does not, a byte under it does, and the index counts.
TEST(PatchPays, OnlyUnderItsShareOfTheWholeFile) {
  for (const std::uint64_t compressed :
       {std::uint64_t{1000}, std::uint64_t{999}, (std::uint64_t{7} << 30) + 3}) {
    SCOPED_TRACE(compressed);
    // The first byte count that is not under the share.
    const auto boundary =
        static_cast<std::uint64_t>(std::ceil(kPatchWorthShare * static_cast<double>(compressed)));
    const struct Case {
      const char* name;
      std::uint64_t fetch;
      std::uint64_t index;
      bool pays;
    } cases[] = {
        {"a byte under the boundary", boundary - 1, 0, true},
        {"at the boundary", boundary, 0, false},
        {"the index takes it to the boundary", boundary - 100, 100, false},
        {"the index a byte short of it", boundary - 100, 99, true},
        {"nothing to fetch", 0, 0, true},
        {"the whole file", compressed, 0, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      PatchPlan plan;
      plan.fetchBytes = c.fetch;
      EXPECT_EQ(PatchPays(plan, c.index, compressed), c.pays);
    }
  }
}

}  // namespace
}  // namespace engine
