#include "engine/content_chunks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/exception.h"

namespace engine {
namespace {

constexpr std::array<std::uint64_t, 256> MakeGearTable() {
  std::array<std::uint64_t, 256> table{};
  std::uint64_t state = kGearSeed;
  for (std::uint64_t& value : table) {
    // SplitMix64.
    state += 0x9E37'79B9'7F4A'7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBULL;
    value = z ^ (z >> 31);
  }
  return table;
}

constexpr std::array<std::uint64_t, 256> kGear = MakeGearTable();

// The hash shifts left once per byte, so its top bits depend on the most bytes: the masks take
// them. Before the average size a cut needs two more zero bits than the average asks for, after
// it two fewer; that draws chunk sizes towards the average (normalised chunking, level 2).
constexpr int kAverageBits = std::countr_zero(kAverageChunk);
constexpr std::uint64_t TopBits(int count) {
  return ~std::uint64_t{0} << (64 - count);
}
constexpr std::uint64_t kMaskBeforeAverage = TopBits(kAverageBits + 2);
constexpr std::uint64_t kMaskAfterAverage = TopBits(kAverageBits - 2);

// The length of the chunk that starts at `data`: `size` bytes are there, at least kMaxChunk
// unless the file ends within them (then `size` is the rest of the file). Never 0 unless `size`
// is.
std::size_t ChunkLength(const std::uint8_t* data, std::size_t size) {
  if (size <= kMinChunk) return size;
  const std::size_t end = std::min(size, kMaxChunk);
  const std::size_t average = std::min(end, kAverageChunk);
  std::uint64_t hash = 0;
  std::size_t i = kMinChunk;
  for (; i < average; ++i) {
    hash = (hash << 1) + kGear[data[i]];
    if ((hash & kMaskBeforeAverage) == 0) return i + 1;
  }
  for (; i < end; ++i) {
    hash = (hash << 1) + kGear[data[i]];
    if ((hash & kMaskAfterAverage) == 0) return i + 1;
  }
  return end;
}

}  // namespace

std::vector<std::size_t> ChunkLengths(std::string_view text) {
  std::vector<std::size_t> lengths;
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = ChunkLength(data + at, text.size() - at);
    lengths.push_back(length);
    at += length;
  }
  return lengths;
}

ChunkCutter::ChunkCutter(std::size_t readBytes)
    // Uninitialised: every byte is read into before it is cut.
    : buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kMaxChunk + readBytes)),
      capacity_(kMaxChunk + readBytes) {}

std::span<std::uint8_t> ChunkCutter::Room(std::size_t atLeast) {
  if (capacity_ - end_ < atLeast) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  PLATFORM_CHECK(capacity_ - end_ >= atLeast, "ChunkCutter");
  return {buffer_.get() + end_, capacity_ - end_};
}

void ChunkCutter::Add(std::size_t size) {
  PLATFORM_CHECK(size <= capacity_ - end_ && !ended_, "ChunkCutter");
  end_ += size;
  added_ += size;
}

std::optional<ChunkCutter::Chunk> ChunkCutter::Next() {
  const std::size_t ahead = end_ - begin_;
  // ChunkLength needs a largest chunk's worth unless the file ends within it.
  if (ahead == 0 || (!ended_ && ahead < kMaxChunk)) return std::nullopt;
  const std::uint8_t* data = buffer_.get() + begin_;
  const std::size_t length = ChunkLength(data, ahead);
  const Chunk chunk{added_ - ahead, {data, length}};
  begin_ += length;
  return chunk;
}

}  // namespace engine
