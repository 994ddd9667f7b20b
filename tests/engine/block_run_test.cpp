#include "engine/block_run.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

constexpr std::uint64_t kBlockMagic = 0x314159265359;

std::string Compress(const std::string& text, int level) {
  auto size = static_cast<unsigned>(text.size() + text.size() / 100 + 600);
  std::string out(size, '\0');
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                                     static_cast<unsigned>(text.size()), level, 0, 0),
            BZ_OK);
  out.resize(size);
  return out;
}

// Words from a small vocabulary: compressible, and every 100k block different.
std::string SampleText(std::size_t size) {
  static const char* kWords[] = {"patch ", "chunk ", "block ", "stream ", "file ", "game "};
  std::string text;
  std::uint32_t state = 12345;
  while (text.size() < size) {
    state = state * 1103515245 + 12345;
    text += kWords[(state >> 16) % 6];
    text += static_cast<char>('a' + (state >> 8) % 26);
  }
  text.resize(size);
  return text;
}

std::vector<std::uint64_t> BlockStarts(const std::string& stream) {
  std::vector<std::uint64_t> starts;
  std::uint64_t window = 0;
  for (std::uint64_t bit = 0; bit < stream.size() * std::uint64_t{8}; ++bit) {
    window = (window << 1 | ((static_cast<unsigned char>(stream[bit / 8]) >> (7 - bit % 8)) & 1)) &
             0xFFFFFFFFFFFF;
    if (bit >= 47 && window == kBlockMagic) starts.push_back(bit - 47);
  }
  return starts;
}

// Decodes the run [from, to) of `stream`, fed in pieces of `step` bytes; `given` gets what the
// sink was given, whether or not the run decodes.
std::optional<std::string> DecodeRun(const std::string& stream, std::uint64_t from,
                                     std::uint64_t to, std::size_t step, std::string* given) {
  BlockRunDecoder decoder(static_cast<unsigned>(from % 8), to == kToEndMarker ? to : to - from,
                          stream[3]);
  std::string& out = *given;
  out.clear();
  const auto sink = [&](const char* data, std::size_t size) {
    out.append(data, size);
    return true;
  };
  // Bytes past the run's last one are fed too: the decoder must ignore them.
  for (std::size_t at = from / 8; at < stream.size(); at += step) {
    if (!decoder.Feed(std::string_view(stream).substr(at, step), sink)) return std::nullopt;
  }
  if (!decoder.Finish(sink)) return std::nullopt;
  return out;
}

std::optional<std::string> DecodeRun(const std::string& stream, std::uint64_t from,
                                     std::uint64_t to, std::size_t step) {
  std::string given;
  return DecodeRun(stream, from, to, step, &given);
}

class BlockRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    text = SampleText(450'000);
    stream = Compress(text, 1);
    starts = BlockStarts(stream);
    ASSERT_EQ(starts.size(), 5u);  // 100k blocks
    const std::optional<std::uint64_t> end = EndMarkerBit(std::string_view(stream));
    ASSERT_TRUE(end);
    starts.push_back(*end);
  }
  std::string text;
  std::string stream;
  std::vector<std::uint64_t> starts;  // the blocks, then the end marker
};

TEST_F(BlockRunTest, RunsOfBlocksDecodeToTheirPartOfTheFile) {
  for (std::size_t step : {std::size_t{1}, std::size_t{7}, stream.size()}) {
    SCOPED_TRACE(step);
    std::string joined;
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
      const std::optional<std::string> part = DecodeRun(stream, starts[i], starts[i + 1], step);
      ASSERT_TRUE(part) << i;
      joined += *part;
      // Several blocks in one run, ending at the end marker, known or found.
      for (std::uint64_t end : {starts.back(), kToEndMarker}) {
        EXPECT_EQ(DecodeRun(stream, starts[i], end, step),
                  text.substr(joined.size() - part->size()))
            << i;
      }
    }
    EXPECT_EQ(joined, text);
  }
}

TEST_F(BlockRunTest, ARunThatIsNotWholeBlocksFails) {
  // Past the end marker: the stream's check sum does not cover this run alone.
  EXPECT_FALSE(DecodeRun(stream, starts[3], stream.size() * std::uint64_t{8}, 64));
  // A stream cut short has no end marker to end the run at.
  EXPECT_FALSE(DecodeRun(stream.substr(0, stream.size() - 1), starts[3], kToEndMarker, 64));
  // Not at a block's start.
  EXPECT_FALSE(DecodeRun(stream, starts[1] + 1, starts[2], 64));
  // A flipped bit inside the block's data breaks its check sum.
  std::string damaged = stream;
  damaged[starts[2] / 8 + 5000] = static_cast<char>(damaged[starts[2] / 8 + 5000] ^ 0x10);
  EXPECT_FALSE(DecodeRun(damaged, starts[2], starts[3], 64));
}

// A run cut inside its last block never completes that block: the sink gets the whole blocks
// before it and not one byte of the cut one (the caller, which knows the run's chunks, then finds
// them short).
TEST_F(BlockRunTest, ARunCutInsideABlockGivesOnlyItsWholeBlocks) {
  std::vector<std::string> blocks;  // the text of each block
  for (std::size_t i = 0; i + 2 < starts.size(); ++i)
    blocks.push_back(DecodeRun(stream, starts[i], starts[i + 1], 4096).value_or("?"));
  const struct Case {
    const char* name;
    std::size_t first;  // block
    std::size_t whole;  // blocks before the cut one
    std::uint64_t bitsShort;
  } cases[] = {
      {"one block, a bit short", 1, 0, 1},
      {"one block, a byte and a bit short", 1, 0, 9},
      {"one block, half of it", 2, 0, (starts[3] - starts[2]) / 2},
      {"two blocks, the second a bit short", 1, 1, 1},
      {"three blocks, the third 40 bits short", 0, 2, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t end = starts[c.first + c.whole + 1] - c.bitsShort;
    std::string expected;
    for (std::size_t i = c.first; i < c.first + c.whole; ++i) expected += blocks[i];
    for (std::size_t step : {std::size_t{1}, std::size_t{7}, stream.size()}) {
      SCOPED_TRACE(step);
      std::string given;
      DecodeRun(stream, starts[c.first], end, step, &given);
      EXPECT_TRUE(given == expected) << given.size() << " bytes, not " << expected.size();
    }
  }
}

TEST(EndMarkerBitTest, FindsTheMarkerBehindAnyPadding) {
  for (const std::string& text : {std::string("x"), SampleText(1000), SampleText(1001)}) {
    const std::string stream = Compress(text, 9);
    const std::optional<std::uint64_t> end = EndMarkerBit(stream);
    ASSERT_TRUE(end);
    EXPECT_GE(stream.size() * std::uint64_t{8} - *end, 80u);
    EXPECT_LT(stream.size() * std::uint64_t{8} - *end, 88u);
  }
  EXPECT_FALSE(EndMarkerBit(""));
  EXPECT_FALSE(EndMarkerBit(std::string(20, '\0')));
}

}  // namespace
}  // namespace engine
