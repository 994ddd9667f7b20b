// Chunked compression of big files against real readers: the bunzip2 program, Python's bz2,
// libbz2's one-shot decoder and the updater's own block decoder.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "engine/chunk_index.h"
#include "engine/content_chunks.h"
#include "engine/parallel_bzip2.h"
#include "engine/sha256.h"
#include "publisher/file_compressor.h"
#include "run_program.h"
#include "test_files.h"

namespace publisher {
namespace {

namespace fs = std::filesystem;
using namespace publisher_test;
using testing_support::ProgramResult;
using testing_support::RunProgram;

// The 48-bit number that opens each bzip2 block. Blocks follow one another without padding to a
// whole byte, so it can begin at any bit and is looked for with BitsAt, not by comparing bytes.
constexpr std::uint64_t kBlockMagic = 0x314159265359ULL;

// Reads `count` bits from bit `at` on, the highest bit of each byte first, as bzip2 writes them:
// bit 33 is in byte 4, shifted down by 6. There is no bounds check, so the caller makes sure that
// at + count stays within the data, and `count` may be at most 64.
std::uint64_t BitsAt(const std::string& data, std::uint64_t at, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint64_t bit = at + static_cast<std::uint64_t>(i);
    value = value << 1 | ((static_cast<unsigned char>(data[bit / 8]) >> (7 - bit % 8)) & 1U);
  }
  return value;
}

// Text, random bytes, more than 1 MiB of zeros (chunks of the longest length, each split in
// two pieces) and runs of four equal bytes, which bzip2's first run-length stage grows most.
std::string MixedContent() {
  std::string text;
  for (int line = 0; text.size() < (1500u << 10); ++line)
    text += "line " + std::to_string(line) + ": the quick brown fox " +
            std::to_string(line * 7919 % 1000) + " jumps over the lazy dog\n";
  std::string runs;
  // The letter alternates so that neighbouring fours don't merge into longer runs. The run-length
  // stage adds a count byte after each four equal bytes, so these 1,228,800 bytes grow to
  // 1,536,000.
  for (int i = 0; runs.size() < (1200u << 10); ++i) runs.append(4, static_cast<char>('a' + i % 2));
  return text + RandomBytes(900 << 10, 7) + std::string((1 << 20) + 300000, '\0') + runs +
         RandomBytes(12345, 8);
}

// The decoded bytes of `stream` and the bit offsets at which the updater's decoder saw blocks
// begin (the first after the header, then every block end).
struct EngineDecoding {
  std::string output;
  bool ended = false;
  // Starts with 32, the bits of the four-byte header "BZh9". Each block end is also where the next
  // block would begin, so the last entry is where the blocks stop, and no block starts there.
  std::set<std::uint64_t> blockStarts{32};
};
// The whole stream is fed and closed before the first Next. Any status other than data or a block
// end stops the loop, and `ended` stays false unless that status is kEnd, so a broken stream
// returns what was decoded up to there.
EngineDecoding DecodeWithEngine(const std::string& stream) {
  engine::ParallelBzip2 decoder(2);
  EngineDecoding result;
  decoder.Feed(stream);
  decoder.Close();
  std::string piece;
  for (;;) {
    const engine::ParallelBzip2::Status status = decoder.Next(piece, true);
    if (status == engine::ParallelBzip2::Status::kData) {
      result.output += piece;
    } else if (status == engine::ParallelBzip2::Status::kBlockEnd) {
      result.blockStarts.insert(decoder.lastBlockEnd().bit);
    } else {
      result.ended = status == engine::ParallelBzip2::Status::kEnd;
      return result;
    }
  }
}

class ChunkedCompressionTest : public ::testing::Test {
 protected:
  // Leaves the stream in root_ as `name` + ".bz2", where the tests read it back; using a name
  // again replaces the earlier content.
  CompressedFile Compress(const std::string& content, const std::string& name,
                          CompressSettings settings = {}) {
    WriteFile(root_ / name, content);
    return CompressFile(root_ / name, root_ / (name + ".bz2"), nullptr, settings);
  }
  ScratchDir root_;
};

TEST_F(ChunkedCompressionTest, EveryReaderDecodesTheStreamAndTheIndexPointsAtItsChunks) {
  const std::string content = MixedContent();
  const CompressedFile result = Compress(content, "mixed");
  const std::string bz2Path = root_ / "mixed.bz2";
  const std::string stream = ReadFile(bz2Path);
  EXPECT_EQ(result.hash, Md5Hex(content));
  EXPECT_EQ(result.sourceSize, static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(result.compressedSize, static_cast<std::int64_t>(stream.size()));

  const struct Reader {
    const char* name;
    std::function<std::string()> decode;
  } readers[] = {
      {"bunzip2",
       [&] {
         ProgramResult run = RunProgram("bunzip2", {"-c", bz2Path});
         EXPECT_EQ(run.exitCode, 0) << run.err;
         return run.out;
       }},
      {"python3 bz2",
       [&] {
         ProgramResult run = RunProgram(
             "python3", {"-c",
                         "import bz2, sys\n"
                         "sys.stdout.buffer.write(bz2.decompress(open(sys.argv[1], 'rb').read()))",
                         bz2Path});
         EXPECT_EQ(run.exitCode, 0) << run.err;
         return run.out;
       }},
      {"BZ2_bzBuffToBuffDecompress",
       [&] {
         // One byte of room more than needed, so a decoder that yields a byte too many shows up as
         // a wrong size. `length` goes in as the capacity and comes back as the decoded size.
         std::string out(content.size() + 1, '\0');
         auto length = static_cast<unsigned>(out.size());
         EXPECT_EQ(BZ2_bzBuffToBuffDecompress(out.data(), &length, const_cast<char*>(stream.data()),
                                              static_cast<unsigned>(stream.size()), 0, 0),
                   BZ_OK);
         out.resize(length);
         return out;
       }},
      {"the updater's decoder", [&] { return DecodeWithEngine(stream).output; }},
  };
  for (const Reader& reader : readers) {
    const std::string decoded = reader.decode();
    EXPECT_EQ(decoded.size(), content.size()) << reader.name;
    // Compared inside EXPECT_TRUE, a mismatch prints the reader's name and not two strings of
    // about 5 MB.
    EXPECT_TRUE(decoded == content) << reader.name;
  }

  std::optional<engine::ChunkIndex> index = engine::DecodeChunkIndex(result.chunkIndex);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->blockSizeDigit, 9);
  const EngineDecoding decoding = DecodeWithEngine(stream);
  EXPECT_TRUE(decoding.ended);
  // The cuts are the updater's own: the same lengths from the whole content.
  const std::vector<std::size_t> cuts = engine::ChunkLengths(content);
  // Must stop the test on a mismatch, because the loop below reads `cuts` by the index's
  // positions.
  ASSERT_EQ(index->chunks.size(), cuts.size());
  ASSERT_GT(cuts.size(), 8u);
  EXPECT_EQ(index->chunks.front().bitOffset, 32u);
  std::size_t at = 0;
  bool sawSplitChunk = false;
  for (std::size_t i = 0; i < index->chunks.size(); ++i) {
    const engine::IndexedChunk& chunk = index->chunks[i];
    EXPECT_EQ(chunk.length, cuts[i]) << "chunk " << i;
    // The hash covers the chunk's uncompressed bytes; `at` is the sum of the lengths before it.
    EXPECT_EQ(chunk.sha256, engine::Sha256Of(std::string_view(content).substr(at, chunk.length)))
        << "chunk " << i;
    // BitsAt would read past the end of the stream if this did not stop the test first.
    ASSERT_LT(chunk.bitOffset + 48, stream.size() * 8) << "chunk " << i;
    EXPECT_EQ(BitsAt(stream, chunk.bitOffset, 48), kBlockMagic) << "chunk " << i;
    // The two checks complete each other: the magic could turn up by chance inside a block, and
    // the decoder's set also holds the end of the last block, where no magic follows.
    EXPECT_TRUE(decoding.blockStarts.contains(chunk.bitOffset)) << "chunk " << i;
    sawSplitChunk = sawSplitChunk || chunk.length == engine::kMaxChunk;
    at += chunk.length;
  }
  EXPECT_EQ(at, content.size());
  // Without a chunk of the longest length, the case of a chunk split in pieces would have gone
  // untested.
  EXPECT_TRUE(sawSplitChunk);
}

TEST_F(ChunkedCompressionTest, TheBytesDoNotDependOnTheNumberOfThreads) {
  const std::string content = MixedContent();
  CompressSettings one;
  one.threads = 1;
  CompressSettings several;
  several.threads = 5;
  const CompressedFile a = Compress(content, "a", one);
  const CompressedFile b = Compress(content, "b", several);
  EXPECT_EQ(a.chunkIndex, b.chunkIndex);
  EXPECT_TRUE(ReadFile(root_ / "a.bz2") == ReadFile(root_ / "b.bz2"));
}

TEST_F(ChunkedCompressionTest, OnlyFilesOfAtLeastTheMinimumAreChunked) {
  const struct Case {
    std::size_t size;
    bool chunked;  // CompressSettings::chunked
    // Whether the result should carry a chunk index; an empty one means the file was compressed as
    // a plain stream.
    bool indexed;
  } cases[] = {
      {0, true, false},
      {kChunkedMinimum - 1, true, false},
      {kChunkedMinimum, true, true},
      {kChunkedMinimum + 1, true, true},
      {3 * kChunkedMinimum + 17, false, false},  // the updater program itself
  };
  for (const Case& c : cases) {
    const std::string content = RandomBytes(c.size, 3);
    CompressSettings settings;
    settings.chunked = c.chunked;
    const CompressedFile result = Compress(content, "f", settings);
    const std::string stream = ReadFile(root_ / "f.bz2");
    EXPECT_EQ(!result.chunkIndex.empty(), c.indexed) << c.size;
    EXPECT_TRUE(BunzipAll(stream) == content) << c.size;
    EXPECT_EQ(result.hash, Md5Hex(content)) << c.size;
    // A plain stream is exactly what libbz2 writes for the whole file.
    if (!c.indexed) {
      // Indexed streams are left out, since cutting at chunks ends blocks where libbz2 alone would
      // not.
      EXPECT_TRUE(stream == Bzip2(content)) << c.size;
    }
  }
}

}  // namespace
}  // namespace publisher
