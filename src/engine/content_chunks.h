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
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr std::size_t kMinChunk = std::size_t{64} * 1024;
inline constexpr std::size_t kAverageChunk = std::size_t{256} * 1024;
inline constexpr std::size_t kMaxChunk = std::size_t{1024} * 1024;
inline constexpr std::uint64_t kGearSeed = 0x5641'4E54'4F52'454CULL;  // "VANTOREL"

// The lengths of the chunks of a whole text, in order; they add up to its size.
[[nodiscard]] std::vector<std::size_t> ChunkLengths(std::string_view text);

// Cuts a file into chunks as it is read, reads of any size: the same cuts as ChunkLengths of
// the whole file. The bytes are read into the cutter's own buffer, and a chunk is handed out
// once a largest chunk's worth follows it or the file has ended, so at most that much is held
// back. Not thread-safe.
//
//   ChunkCutter cutter(kReadBytes);
//   for (;;) {
//     std::span<std::uint8_t> room = cutter.Room(kReadBytes);
//     std::size_t got = read into room;
//     cutter.Add(got);
//     if (got == 0) cutter.End();
//     while (auto chunk = cutter.Next()) use chunk->bytes;
//     if (got == 0) break;
//   }
class ChunkCutter {
 public:
  struct Chunk {
    std::uint64_t offset = 0;  // in the file
    std::span<const std::uint8_t> bytes;
  };

  // Room for reads of up to `readBytes` bytes at a time beside the bytes held back.
  explicit ChunkCutter(std::size_t readBytes);

  // Free space after the bytes taken, at least `atLeast` bytes (at most the constructor's
  // `readBytes`) once every chunk Next gives is out; the bytes held back move to the buffer's
  // start when fewer are free, which ends the life of the chunks handed out.
  [[nodiscard]] std::span<std::uint8_t> Room(std::size_t atLeast);
  // Takes `size` bytes just read into the start of Room().
  void Add(std::size_t size);
  // The file ends with the bytes taken: the last of them make chunks too.
  void End() { ended_ = true; }

  // The next whole chunk, or nothing until more bytes are added (or the end is known). The
  // chunks handed out since the last Room() lie one after the other in the buffer.
  [[nodiscard]] std::optional<Chunk> Next();

  // The bytes added so far: the file offset the next read starts at.
  [[nodiscard]] std::uint64_t BytesAdded() const { return added_; }

 private:
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;  // the first byte not cut yet
  std::size_t end_ = 0;    // after the last byte added
  std::uint64_t added_ = 0;
  bool ended_ = false;
};

}  // namespace engine
