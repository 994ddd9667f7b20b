// Content-defined chunks: an edit moves only the cuts next to it.
#include "engine/content_chunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace engine {
namespace {

// The chunks' contents, which is what a patch can reuse.
std::multiset<std::string> Chunks(const std::string& text) {
  std::multiset<std::string> chunks;
  std::size_t at = 0;
  for (std::size_t length : ChunkLengths(text)) {
    chunks.insert(text.substr(at, length));
    at += length;
  }
  return chunks;
}

// The chunks of `edited` that `original` does not hold.
std::size_t NewChunks(const std::string& original, const std::string& edited) {
  const std::multiset<std::string> old = Chunks(original);
  std::size_t fresh = 0;
  for (const std::string& chunk : Chunks(edited)) fresh += old.contains(chunk) ? 0 : 1;
  return fresh;
}

TEST(ContentChunks, AnEditMovesOnlyTheCutsNextToIt) {
  const std::string original = testing_support::RandomBytes(16 << 20, 11);
  const std::size_t middle = original.size() / 2;
  struct Case {
    const char* name;
    std::string edited;
    std::size_t atMostNew;  // chunks of the edited file that are not in the original
  } cases[] = {
      {"one byte changed at the start", "x" + original.substr(1), 1},
      {"one byte changed in the middle",
       original.substr(0, middle) + "x" + original.substr(middle + 1), 2},
      {"one byte changed at the end", original.substr(0, original.size() - 1) + "x", 1},
      {"64 KiB inserted in the middle",
       original.substr(0, middle) + testing_support::RandomBytes(64 << 10, 12) +
           original.substr(middle),
       3},
      {"64 KiB removed from the middle",
       original.substr(0, middle) + original.substr(middle + (64 << 10)), 2},
      {"1 MiB appended", original + testing_support::RandomBytes(1 << 20, 13), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(NewChunks(original, c.edited), c.atMostNew);
  }
}

TEST(ContentChunks, SizesStayWithinTheirBounds) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"random bytes", testing_support::RandomBytes(32 << 20, 21)},
      {"a run of zeros longer than the largest chunk", std::string(5 * kMaxChunk + 123, '\0')},
      {"shorter than the smallest chunk", testing_support::RandomBytes(kMinChunk - 1, 22)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::size_t> lengths = ChunkLengths(c.text);
    EXPECT_EQ(std::accumulate(lengths.begin(), lengths.end(), std::size_t{0}), c.text.size());
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      EXPECT_LE(lengths[i], kMaxChunk) << i;
      // Only the last chunk may be short: the file ends there.
      if (i + 1 < lengths.size()) {
        EXPECT_GT(lengths[i], kMinChunk) << i;
      }
    }
  }
  // Random data averages near the size asked for.
  const std::vector<std::size_t> lengths = ChunkLengths(testing_support::RandomBytes(64 << 20, 23));
  const double average = (64 << 20) / static_cast<double>(lengths.size());
  EXPECT_GT(average, 0.75 * kAverageChunk);
  EXPECT_LT(average, 1.5 * kAverageChunk);
}

TEST(ContentChunks, TheCutsAreFixedByTheTable) {
  // The publisher and every updater must cut alike: a changed table or mask would leave every
  // published index without a match. The input is made here, independent of any library.
  std::string text(4 << 20, '\0');
  std::uint32_t state = 1;
  for (char& c : text) {
    state = state * 1'103'515'245u + 12'345u;
    c = static_cast<char>(state >> 24);
  }
  EXPECT_EQ(ChunkLengths(text), (std::vector<std::size_t>{321682, 269704, 303503, 195598, 305969,
                                                          415916, 420007, 321903, 226151, 197306,
                                                          249008, 281871, 281325, 266900, 137461}));
}

TEST(ChunkCutter, CutsAsTheWholeTextIsCutWhateverTheReads) {
  // The publisher and the updater read in blocks of their own sizes, and a read may give fewer
  // bytes than asked: neither may move a cut.
  const std::string longText = testing_support::RandomBytes(6 << 20, 51) +
                               std::string(3 * kMaxChunk, '\0') +
                               testing_support::RandomBytes(kMinChunk / 2, 52);
  struct Case {
    const char* name;
    std::size_t room;                // the cutter's room for reads
    std::vector<std::size_t> reads;  // sizes the reads give, over and over
  } cases[] = {
      {"reads of a largest chunk", kMaxChunk, {kMaxChunk}},
      {"odd reads into a small room", 64 << 10, {1, (64 << 10) - 1, 333, 64 << 10, 7}},
      {"odd reads into a large room", 3 * kMaxChunk, {kMaxChunk + 1, 7, kMaxChunk - 1, 5 << 20}},
  };
  for (const std::string& text :
       {longText, std::string(), testing_support::RandomBytes(kMinChunk + 1, 53)}) {
    const std::vector<std::size_t> lengths = ChunkLengths(text);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << text.size() << " bytes");
      ChunkCutter cutter(c.room);
      std::vector<std::size_t> cut;
      std::uint64_t offset = 0;
      auto take = [&] {
        while (const std::optional<ChunkCutter::Chunk> chunk = cutter.Next()) {
          ASSERT_EQ(chunk->offset, offset);
          ASSERT_EQ(std::memcmp(chunk->bytes.data(), text.data() + offset, chunk->bytes.size()), 0);
          cut.push_back(chunk->bytes.size());
          offset += chunk->bytes.size();
        }
      };
      for (std::size_t at = 0, read = 0; at < text.size(); ++read) {
        const std::span<std::uint8_t> room = cutter.Room(c.room);
        const std::size_t size =
            std::min({c.reads[read % c.reads.size()], room.size(), text.size() - at});
        std::memcpy(room.data(), text.data() + at, size);
        cutter.Add(size);
        at += size;
        take();
      }
      cutter.End();
      take();
      EXPECT_EQ(cut, lengths);
    }
  }
}

}  // namespace
}  // namespace engine
