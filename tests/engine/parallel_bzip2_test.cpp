#include "engine/parallel_bzip2.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <optional>

#include "test_support.h"

namespace engine {
namespace {

using Status = ParallelBzip2::Status;
using testing_support::Bzip2;
using testing_support::RandomBytes;

// Text that compresses like game data: words, so that blocks end at varying bit positions.
std::string Words(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"sword ",  "shield ", "potion ", "dragon ", "gold\n",
                                       "castle ", "quest ",  "map ",    "arrow ",  "elixir\n"};
  std::string text;
  unsigned state = seed;
  while (text.size() < size) {
    state = state * 1103515245 + 12345;
    text += kWords[(state >> 16) % 10];
  }
  text.resize(size);
  return text;
}

struct Decoded {
  std::string output;
  std::vector<ParallelBzip2::BlockEnd> blockEnds;
  Status status = Status::kWait;
  int error = 0;
};

// Feeds `body` in chunks and reads the output as the stream writer does: without waiting,
// unless the decoder is backlogged or the input has ended.
// With `resumeAt`, `body` is the rest of a stream from the byte holding resumeAt->bit.
Decoded Decode(const std::string& body, std::size_t chunk, unsigned threads,
               std::uint64_t extraSplit = 0, const ParallelBzip2::BlockEnd* resumeAt = nullptr) {
  std::optional<ParallelBzip2> made;
  if (resumeAt)
    made.emplace(threads, *resumeAt);
  else
    made.emplace(threads, extraSplit);
  ParallelBzip2& decoder = *made;
  Decoded result;
  std::string piece;
  auto take = [&](bool closing) {
    while (true) {
      result.status = decoder.Next(piece, closing || decoder.Backlogged());
      if (result.status == Status::kBlockEnd) {
        result.blockEnds.push_back(decoder.lastBlockEnd());
        continue;
      }
      if (result.status != Status::kData) return;
      result.output += piece;
    }
  };
  for (std::size_t at = 0; at < body.size(); at += chunk) {
    decoder.Feed(std::string_view(body).substr(at, chunk));
    take(false);
    if (result.status == Status::kError) break;
  }
  if (result.status != Status::kError) {
    decoder.Close();
    take(true);
  }
  result.error = decoder.error();
  return result;
}

TEST(ParallelBzip2Test, DecodesStreamsOfEveryShapeInOrder) {
  const struct {
    const char* name;
    std::string content;
    int level;
    std::size_t chunk;
    unsigned threads;
  } cases[] = {
      {"text in many small blocks", Words(1'500'000, 1), 1, 4093, 3},
      {"random bytes in big blocks", RandomBytes(2'500'000, 2), 9, 65536, 2},
      {"a single block", Words(10'000, 3), 9, 7, 1},
      {"a byte per chunk", Words(250'000, 4), 1, 1, 2},
      {"zeros: every block expands fifty-fold", std::string(12'000'000, '\0'), 1, 16384, 2},
      {"the whole body at once", Words(900'000, 5), 2, 1 << 30, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = Decode(Bzip2(c.content, c.level), c.chunk, c.threads);
    EXPECT_EQ(decoded.status, Status::kEnd);
    EXPECT_EQ(decoded.error, 0);
    EXPECT_TRUE(decoded.output == c.content) << decoded.output.size() << " bytes";
  }
}

TEST(ParallelBzip2Test, ABlockSplitByAChanceMagicNumberIsJoinedBack) {
  const std::string content = Words(600'000, 6);
  const std::string body = Bzip2(content, 1);  // blocks of 100 kB, a few kB compressed
  const std::uint64_t total = body.size() * 8;
  for (const std::uint64_t split :
       {std::uint64_t{32 + 80 + 1}, std::uint64_t{5000}, total / 2 + 3, total - 200}) {
    SCOPED_TRACE(split);
    const Decoded decoded = Decode(body, 3000, 2, split);
    EXPECT_EQ(decoded.status, Status::kEnd);
    EXPECT_TRUE(decoded.output == content);
  }
}

// Taken up at any block end with the rest of the stream from the byte that holds it, the
// decoder gives exactly the rest of the content, and the stream's check sum still holds.
TEST(ParallelBzip2Test, AStreamTakenUpAtABlockEndGivesTheRestAndItsCheckSum) {
  const struct {
    const char* name;
    std::string content;
    int level;
    std::uint64_t extraSplit;
  } cases[] = {
      {"text in small blocks", Words(700'000, 11), 1, 0},
      {"random bytes in big blocks", RandomBytes(2'000'000, 12), 9, 0},
      {"a block split by a chance magic number", Words(500'000, 13), 1, 20'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = Bzip2(c.content, c.level);
    const Decoded whole = Decode(body, 5000, 2, c.extraSplit);
    ASSERT_EQ(whole.status, Status::kEnd);
    ASSERT_GE(whole.blockEnds.size(), 2u);
    std::uint64_t previous = 0;
    for (const ParallelBzip2::BlockEnd& end : whole.blockEnds) {
      SCOPED_TRACE(end.bit);
      EXPECT_GT(end.bit, previous);  // each at a real block start: no split is reported
      EXPECT_EQ(end.level, static_cast<char>('0' + c.level));
      previous = end.bit;
      const Decoded rest = Decode(body.substr(end.bit / 8), 3001, 3, 0, &end);
      EXPECT_EQ(rest.status, Status::kEnd);
      EXPECT_TRUE(rest.output == c.content.substr(end.output)) << rest.output.size() << " bytes";
    }
    // A wrong combined check sum of the blocks before fails the stream at its end.
    ParallelBzip2::BlockEnd wrong = whole.blockEnds.back();
    wrong.crc ^= 1;
    EXPECT_EQ(Decode(body.substr(wrong.bit / 8), 5000, 2, 0, &wrong).status, Status::kError);
  }
}

TEST(ParallelBzip2Test, DamagedStreamsAreRefused) {
  const std::string content = Words(500'000, 7);
  const std::string body = Bzip2(content, 1);
  std::string noBlockEnd = body.substr(0, 10) + RandomBytes(4'000'000, 8);
  std::string damagedBlock = body;
  damagedBlock[body.size() / 2] ^= 0x10;
  // One block: its end, copied after it, looks like the end of a block holding the copy.
  const std::string oneBlock = Bzip2("hello\n", 9);
  const std::string endTwice = oneBlock + oneBlock.substr(oneBlock.size() - 11);
  std::string damagedStreamCrc = body;
  damagedStreamCrc[body.size() - 2] ^= 0x01;

  const struct {
    const char* name;
    std::string body;
    Status status;
    int error;
  } cases[] = {
      {"a damaged block", damagedBlock, Status::kError, BZ_DATA_ERROR},
      {"a damaged stream check sum", damagedStreamCrc, Status::kError, BZ_DATA_ERROR},
      {"no block start for megabytes", noBlockEnd, Status::kError, BZ_DATA_ERROR},
      {"the last byte missing", body.substr(0, body.size() - 1), Status::kTruncated, 0},
      {"cut in the middle", body.substr(0, body.size() / 2), Status::kTruncated, 0},
      {"bytes after the stream", body + "garbage", Status::kTruncated, 0},
      {"a second stream end after the first", endTwice, Status::kError, BZ_DATA_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = Decode(c.body, 8192, 2);
    EXPECT_EQ(decoded.status, c.status);
    EXPECT_EQ(decoded.error, c.error);
  }
}

TEST(ParallelBzip2Test, RecognizesOnlyAStreamThatOpensWithABlock) {
  const std::string body = Bzip2("some data", 9);
  EXPECT_TRUE(ParallelBzip2::Recognizes(body));
  EXPECT_TRUE(ParallelBzip2::Recognizes(body.substr(0, 10)));
  EXPECT_FALSE(ParallelBzip2::Recognizes(body.substr(0, 9)));
  EXPECT_FALSE(ParallelBzip2::Recognizes(Bzip2("", 9)));  // header and end only
  EXPECT_FALSE(ParallelBzip2::Recognizes("<html><body>404</body></html>"));
  std::string badLevel = body;
  badLevel[3] = '0';
  EXPECT_FALSE(ParallelBzip2::Recognizes(badLevel));
}

TEST(ParallelBzip2Test, StopsWhileDecodersWaitForTheReader) {
  // Expanding blocks fill every decoder's output; nobody reads; the destructor must not hang.
  const std::string body = Bzip2(std::string(20'000'000, 'x'), 1);
  ParallelBzip2 decoder(3);
  decoder.Feed(body);
  decoder.Close();
}

}  // namespace
}  // namespace engine
