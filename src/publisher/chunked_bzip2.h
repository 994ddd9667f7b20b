#pragma once
// One bzip2 stream (block size 9) built from content-defined chunks so that every chunk starts
// a block of its own at a known bit offset: the updater can then fetch and decode one chunk by
// a range request (see engine/chunk_index.h).
//
// How: each piece of a chunk is compressed on its own by libbz2 as a complete one-block
// stream. A chunk longer than kLargestPiece is split into two equal pieces: bzip2's first
// run-length stage grows its input by at most 5/4, so a piece of at most 700,000 bytes always
// fits one 900k block, and that block's CRC equals the stream's combined CRC (checked). The
// block's bits (from bit 32, after "BZh9", up to the end-of-stream marker) are then joined bit
// by bit into one stream:
//   "BZh9" block block ... 0x177245385090 combinedCrc zero-padding
// where combinedCrc = (combinedCrc << 1 | combinedCrc >> 31) ^ blockCrc over the blocks in
// order, as every bzip2 reader checks it. Joining needs no second compression and gives the
// same bytes whatever the number of threads.
//
// Pieces are compressed by `threads` worker threads while the caller's thread cuts the next
// chunks and writes finished pieces in order; at most a few pieces per thread are in flight,
// so memory stays bounded whatever the file's size.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/bzip2_bits.h"
#include "engine/chunk_index.h"

namespace publisher {

// The longest piece compressed as one bzip2 block: 700,000 × 5/4 stays below the 899,981
// bytes a level-9 block holds after run-length coding.
inline constexpr std::size_t kLargestPiece = 700000;

class ChunkedBzip2 {
 public:
  // Receives the stream's bytes in order; throws to stop (the compressor then ends its
  // threads in its destructor).
  using Sink = std::function<void(const std::uint8_t* data, std::size_t size)>;

  // `threads` 0 means one per processor.
  ChunkedBzip2(Sink sink, unsigned threads);
  ~ChunkedBzip2();
  ChunkedBzip2(const ChunkedBzip2&) = delete;
  ChunkedBzip2& operator=(const ChunkedBzip2&) = delete;

  // Takes the file's next chunk (1 to engine::kMaxChunk bytes; copied). May block while the
  // window of pieces in flight is full, writing the oldest to the sink meanwhile.
  void AddChunk(const std::uint8_t* data, std::size_t size);

  // Writes every remaining piece and the end of the stream; returns the index of the chunks
  // added. A file without chunks gives the valid empty stream. Call once.
  [[nodiscard]] engine::ChunkIndex Finish();

  // Bytes given to the sink so far.
  [[nodiscard]] std::int64_t CompressedBytes() const { return written_; }

 private:
  struct Piece;

  void Work();
  void WriteOldest();
  // Gives the whole bytes written so far to the sink.
  void Flush();

  Sink sink_;
  std::string bytes_;  // whole bytes not yet given to the sink
  engine::BitWriter writer_{bytes_};
  std::vector<std::thread> workers_;
  std::size_t window_;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable pieceDone_;
  bool stopping_ = false;
  std::deque<std::unique_ptr<Piece>> inFlight_;  // in stream order; the caller's thread owns it
  std::deque<Piece*> unclaimed_;                 // not yet taken by a worker
  engine::ChunkIndex index_;
  std::uint32_t combinedCrc_ = 0;
  std::int64_t written_ = 0;
};

}  // namespace publisher
