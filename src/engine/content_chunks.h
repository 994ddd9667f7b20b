#pragma once
// Content-defined chunks (FastCDC with normalised chunking): a file is cut where a gear hash of
// its last bytes meets a mask, so an edit moves only the cuts next to it and the chunks before
// and after stay the same bytes. The publisher cuts the files it compresses, the updater its
// local copies, with the same table and sizes: both must find the same cuts.
//
// The gear table is fixed: SplitMix64 from the seed kGearSeed, one value per byte value. Sizes:
// at least 64 KiB (cuts are not looked for before), about 256 KiB on average, at most 1 MiB.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr std::size_t kMinChunk = std::size_t{64} * 1024;
inline constexpr std::size_t kAverageChunk = std::size_t{256} * 1024;
inline constexpr std::size_t kMaxChunk = std::size_t{1024} * 1024;
inline constexpr std::uint64_t kGearSeed = 0x5641'4E54'4F52'454CULL;  // "VANTOREL"

// The length of the chunk that starts at `data`: `size` bytes are there, at least kMaxChunk
// unless the file ends within them (then `size` is the rest of the file). Never 0 unless `size`
// is.
[[nodiscard]] std::size_t ChunkLength(const std::uint8_t* data, std::size_t size);

// The lengths of the chunks of a whole text, in order; they add up to its size.
[[nodiscard]] std::vector<std::size_t> ChunkLengths(std::string_view text);

}  // namespace engine
