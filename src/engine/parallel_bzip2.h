#pragma once
// Decodes one bzip2 stream with its blocks spread over threads. bzip2 compresses every block
// (up to 900 kB of input) on its own, so the receiving thread only has to find where blocks
// begin (a 48-bit number at any bit position) to hand each block, wrapped as a stream of one
// block, to a decoding thread. The output comes back in stream order, so the caller can hash
// and write it while the rest arrives. A chance copy of that number inside compressed data
// splits a block in two; the first part then fails to decode and is decoded again joined
// with the next.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace engine {

class ParallelBzip2 {
 public:
  enum class [[nodiscard]] Status{
      kData,       // `piece` holds the next output
      kWait,       // nothing is ready yet; more input or time is needed
      kEnd,        // the stream ended and its check sum matched
      kTruncated,  // the input ended without a stream end right at its last byte
      kError,      // a block does not decode; error() is libbz2's code
      kBlockEnd,   // a block other than the last was read out whole: lastBlockEnd() tells where
  };

  // Where a stream can be taken up again: the next block's magic number starts at `bit`, the
  // blocks before it gave `output` bytes and the combined check sum `crc`; `level` is the
  // stream's block size digit.
  struct BlockEnd {
    std::uint64_t bit = 0;
    std::uint64_t output = 0;
    std::uint32_t crc = 0;
    char level = '9';

    bool operator==(const BlockEnd&) const = default;
  };

  // True when `start`, the first bytes of a body, opens a bzip2 stream with at least one block.
  static bool Recognizes(std::string_view start);

  // Starts `threads` decoding threads (at least one). `extraSplit`, when not 0, is a bit
  // position where a block is also split, as a chance magic number there would.
  explicit ParallelBzip2(unsigned threads, std::uint64_t extraSplit = 0);
  // Takes up a stream at a block end: the first byte fed is the stream's byte that holds
  // `resumeAt.bit`, and the stream's check sum at its end still covers the blocks before.
  ParallelBzip2(unsigned threads, const BlockEnd& resumeAt);
  ~ParallelBzip2();
  ParallelBzip2(const ParallelBzip2&) = delete;
  ParallelBzip2& operator=(const ParallelBzip2&) = delete;

  // Adds received bytes; the first ones must be Recognized.
  void Feed(std::string_view bytes);
  // No more bytes will come.
  void Close();
  // The input broke off: the blocks received whole are still read out, the bytes after the
  // last block start are dropped, and the stream then reads as kTruncated.
  void CloseBrokenOff();
  // So many blocks wait that the caller should take output, waiting, before it feeds more.
  [[nodiscard]] bool Backlogged();
  // The next output in stream order. With `wait` it waits for a decoding thread instead of
  // answering kWait, unless only more input can help.
  Status Next(std::string& piece, bool wait);
  [[nodiscard]] int error() const { return error_; }
  // The block end that the last kBlockEnd reported.
  [[nodiscard]] const BlockEnd& lastBlockEnd() const { return lastBlockEnd_; }
  // Bytes fed so far (receiving thread).
  [[nodiscard]] std::uint64_t bytesFed() const { return bitsSeen_ / 8; }

 private:
  struct Block;

  void Scan(std::size_t from);
  void EndBlockAt(std::uint64_t bit, bool final, std::uint32_t streamCrc);
  void DecodeBlocks();
  bool Decode(Block& block, bool bounded);
  bool MergeHeadWithNext(std::unique_lock<std::mutex>& lock);

  // Receiving thread only.
  std::string pending_;            // bytes from the current block's first byte on
  std::uint64_t pendingBase_ = 0;  // stream byte index of pending_[0]
  std::uint64_t window_ = 0;       // the last 64 bits received
  std::uint64_t bitsSeen_ = 0;
  std::uint64_t blockStart_ = 0;  // bit index of the current block's magic number
  std::uint64_t extraSplit_;
  char level_ = '9';

  std::mutex mutex_;
  std::condition_variable workReady_;          // decoders: a block to decode, room for output, stop
  std::condition_variable outputReady_;        // the reader: output or a finished block
  std::deque<std::shared_ptr<Block>> blocks_;  // in stream order, not yet read out
  std::deque<std::shared_ptr<Block>> queue_;   // waiting for a decoder
  bool closed_ = false;
  bool ended_ = false;
  bool stopping_ = false;
  int error_ = 0;
  std::uint32_t streamCrc_ = 0;
  std::uint64_t outputGiven_ = 0;  // output handed out so far, the blocks before a resume too
  BlockEnd lastBlockEnd_;
  std::size_t backlogLimit_;
  std::vector<std::thread> decoders_;
};

}  // namespace engine
