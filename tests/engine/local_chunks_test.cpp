/*
 * Checks that hashing a file on disk gives the same chunks as cutting its whole text in memory.
 * ChunkLengths and Sha256Of supply the expected cuts and digests, so the tests need no stored
 * values. A progress callback can end the work early, and then no list is returned.
 */
#include "engine/local_chunks.h"

#include <gtest/gtest.h>

#include "engine/content_chunks.h"
#include "test_support.h"

namespace engine {
namespace {

using testing_support::RandomBytes;

// Without a progress callback nothing asks for a stop, so a missing result is a failure; the empty
// list then lets the caller go on.
std::vector<LocalChunk> LocalChunksOf(const std::string& text, unsigned threads = 2) {
  testing_support::ScratchDir scratch;
  testing_support::WriteFile(scratch / "old", text);
  platform::OsFile file;
  EXPECT_EQ(file.OpenRead(scratch / "old"), 0);
  std::optional<std::vector<LocalChunk>> chunks = HashLocalChunks(file, threads, nullptr);
  EXPECT_TRUE(chunks);
  return chunks.value_or(std::vector<LocalChunk>{});
}

TEST(HashLocalChunks, CutsAsTheWholeTextIsCutAcrossReads) {
  // Over one read's worth, so that cuts near a read's end wait for the next read.
  const std::string text =
      RandomBytes(20 << 20, 31) + std::string(3 * kMaxChunk, '\0') + RandomBytes(kMinChunk / 2, 32);
  for (const std::string& sample : {text, std::string(), RandomBytes(kMinChunk - 1, 33)}) {
    const std::vector<std::size_t> lengths = ChunkLengths(sample);
    // The number of threads may change neither the chunks nor their order in the file.
    for (unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(testing::Message() << sample.size() << " bytes, " << threads << " threads");
      const std::vector<LocalChunk> chunks = LocalChunksOf(sample, threads);
      ASSERT_EQ(chunks.size(), lengths.size());
      std::uint64_t offset = 0;
      for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].offset, offset);
        EXPECT_EQ(chunks[i].length, lengths[i]);
        EXPECT_EQ(chunks[i].sha256, Sha256Of(sample.data() + offset, lengths[i]));
        offset += lengths[i];
      }
    }
  }
}

TEST(HashLocalChunks, ProgressCanStopTheReading) {
  // Only a last chunk may be as short as kMinChunk, so this many bytes cannot be split.
  const std::vector<LocalChunk> all = LocalChunksOf(RandomBytes(kMinChunk, 34));
  EXPECT_EQ(all.size(), 1u);
  testing_support::ScratchDir scratch;
  testing_support::WriteFile(scratch / "old", RandomBytes(40 << 20, 35));
  platform::OsFile file;
  ASSERT_EQ(file.OpenRead(scratch / "old"), 0);
  std::uint64_t seen = 0;
  EXPECT_FALSE(HashLocalChunks(file, 2, [&](std::uint64_t read) {
    seen = read;
    return read < (20 << 20);
  }));
  // The first refusal comes at 20 MiB or later; staying under 40 MiB shows that the rest was not
  // read.
  EXPECT_GE(seen, std::uint64_t{20} << 20);
  EXPECT_LT(seen, std::uint64_t{40} << 20);
}

}  // namespace
}  // namespace engine
