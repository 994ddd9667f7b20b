// The chunk index beside a big file's ".bz2": what the publisher writes, the updater reads
// back, and damaged or foreign bytes are refused before anything is fetched by them.
#include "engine/chunk_index.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/content_chunks.h"

namespace engine {
namespace {

ChunkIndex Sample() {
  ChunkIndex index;
  index.blockSizeDigit = 9;
  for (std::uint32_t i = 0; i < 3; ++i) {
    IndexedChunk chunk;
    chunk.length = i == 2 ? 17 : static_cast<std::uint32_t>(kMaxChunk);
    chunk.bitOffset = 32 + i * 1'000'003ULL;
    chunk.sha256.fill(static_cast<std::uint8_t>(0xA0 + i));
    index.chunks.push_back(chunk);
  }
  return index;
}

TEST(ChunkIndex, WhatIsWrittenReadsBack) {
  for (const ChunkIndex& index : {Sample(), ChunkIndex{1, {}}}) {
    const std::string bytes = EncodeChunkIndex(index);
    EXPECT_EQ(bytes.size(), 12 + 44 * index.chunks.size());
    EXPECT_EQ(DecodeChunkIndex(bytes), index);
  }
}

// The cap on an index's bytes holds the index with the most chunks a file of that length can
// have (all of the smallest size and one shorter), and not one entry more.
TEST(ChunkIndex, TheCapHoldsTheLargestIndexOfTheLengthExactly) {
  for (const std::int64_t length : {std::int64_t{0}, std::int64_t{kMinChunk} - 1,
                                    std::int64_t{kMinChunk}, 10 * std::int64_t{kMinChunk} + 5}) {
    SCOPED_TRACE(length);
    ChunkIndex largest;
    const std::int64_t count = length / static_cast<std::int64_t>(kMinChunk) + 1;
    for (std::int64_t i = 0; i < count; ++i)
      largest.chunks.push_back({1, 32 + static_cast<std::uint64_t>(i) * 1000, {}});
    EXPECT_EQ(EncodeChunkIndex(largest).size(), MaxChunkIndexBytes(length));
  }
}

TEST(ChunkIndex, DamagedOrForeignBytesAreRefused) {
  const std::string good = EncodeChunkIndex(Sample());
  // Byte positions: the header is 12 bytes; entry i starts at 12 + 44 * i with its length,
  // then its bit offset at +4.
  auto changed = [&](std::size_t at, char value) {
    std::string bytes = good;
    bytes[at] = value;
    return bytes;
  };
  using Status = ChunkIndexStatus;
  struct Case {
    const char* name;
    std::string bytes;
    ChunkIndexStatus status;  // why, as ReadChunkIndex tells it
    std::size_t offset;       // and where
  } cases[] = {
      {"empty", "", Status::kNoMagic, 0},
      {"another file's magic", changed(0, 'X'), Status::kNoMagic, 0},
      {"a later version", changed(4, 2), Status::kOtherVersion, 4},
      {"block size 0", changed(5, 0), Status::kBadBlockSize, 5},
      {"block size 10", changed(5, 10), Status::kBadBlockSize, 5},
      {"reserved bytes set", changed(6, 1), Status::kReservedNotZero, 6},
      {"a count beyond the entries", changed(8, 4), Status::kOtherCount, 8},
      {"a count short of the entries", changed(8, 2), Status::kOtherCount, 8},
      {"a huge count", changed(11, static_cast<char>(0xFF)), Status::kOtherCount, 8},
      {"cut inside an entry", good.substr(0, good.size() - 1), Status::kOtherCount, 8},
      {"bytes left over", good + "x", Status::kOtherCount, 8},
      {"a chunk of length 0",
       [&] {
         std::string bytes = good;
         bytes.replace(12 + 44 * 2, 4, std::string(4, '\0'));
         return bytes;
       }(),
       Status::kBadLength, 12 + 44 * 2},
      {"a chunk over the largest", changed(12 + 2, 0x11), Status::kBadLength,
       12},  // 0x110000 bytes
      {"a first block inside the stream header", changed(12 + 4, 31), Status::kOffsetNotRising,
       12 + 4},
      {"offsets that do not rise",
       [&] {
         std::string bytes = good;  // the second chunk starts where the first does
         bytes.replace(12 + 44 + 4, 8, good.substr(12 + 4, 8));
         return bytes;
       }(),
       Status::kOffsetNotRising, 12 + 44 + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(DecodeChunkIndex(c.bytes));
    const ChunkIndexRead read = ReadChunkIndex(c.bytes);
    EXPECT_FALSE(read);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.offset, c.offset);
  }
  const ChunkIndexRead read = ReadChunkIndex(good);
  EXPECT_TRUE(read);
  EXPECT_EQ(read.index, Sample());
}

// An entry's offset and the chunk that holds an offset agree.
TEST(ChunkIndex, EntryOffsetsNameTheirChunks) {
  for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{1000}}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(ChunkAtIndexOffset(ChunkEntryOffset(chunk)), chunk);
    EXPECT_EQ(ChunkAtIndexOffset(ChunkEntryOffset(chunk) + 43), chunk);
    EXPECT_EQ(ChunkAtIndexOffset(ChunkEntryOffset(chunk) + 44), chunk + 1);
  }
  EXPECT_EQ(ChunkAtIndexOffset(11), std::nullopt);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Every chunk begins a block of its own: between two offsets, and between the last one and the
// stream's end marker (80 bits), lie at least a block's fixed fields, 155 bits. A ".bz2" of
// 100 bytes has its end marker at bit 720.
TEST(ChunkIndex, AnIndexFitsOnlyAStreamThatCanHoldABlockPerChunk) {
  const auto index = [](std::initializer_list<std::uint64_t> offsets) {
    ChunkIndex made;
    for (const std::uint64_t offset : offsets) made.chunks.push_back({1, offset, {}});
    return made;
  };
  const struct {
    const char* name;
    ChunkIndex index;
    std::uint64_t compressedSize;
    bool fits;
  } cases[] = {
      {"blocks as small as blocks come", index({32, 187, 565}), 100, true},
      {"two chunks a bit too close", index({32, 186, 565}), 100, false},
      {"the last chunk too close to the end marker", index({32, 187, 566}), 100, false},
      {"the last chunk past the end marker", index({32, 800}), 100, false},
      {"no chunks", index({}), 100, true},
      {"a stream too short for its end marker", index({32}), 9, false},
      {"a publisher's spacing", Sample(), 400'000, true},
      {"a publisher's spacing in too short a stream", Sample(), 250'000, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IndexFitsStream(c.index, c.compressedSize), c.fits) << c.name;
}

TEST(Sha256Test, KnownDigestsAndTheirText) {
  EXPECT_EQ(Sha256Hex(Sha256Of("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(Sha256Of("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const Sha256Digest digest = Sha256Of("abc");
  EXPECT_EQ(ParseSha256Hex(Sha256Hex(digest)), digest);
  EXPECT_EQ(ParseSha256Hex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"),
            digest);
  for (const char* bad :
       {"", "ba78", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015a",
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015adz",
        "xa7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}) {
    EXPECT_FALSE(ParseSha256Hex(bad)) << bad;
  }
}

}  // namespace
}  // namespace engine
