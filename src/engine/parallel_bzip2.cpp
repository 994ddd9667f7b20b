#include "engine/parallel_bzip2.h"

#include <bzlib.h>

#include <algorithm>
#include <array>

#include "engine/bzip2_bits.h"

namespace engine {
namespace {

constexpr std::uint64_t kBlockMagic = kBzip2BlockMagic;
constexpr std::uint64_t kEndMagic = kBzip2EndMagic;
constexpr std::uint64_t kMagicMask = 0xFFFFFFFFFFFF;
constexpr unsigned kMagicBits = 48;
constexpr unsigned kHeaderBits = 32;  // "BZh" and the level digit
// A block's magic number and check sum come before its data.
constexpr unsigned kBlockHeadBits = kMagicBits + 32;
// Over the largest compressed block (900,000 symbols of at most 20 bits, plus tables): bytes
// without a block start beyond it are not bzip2 data.
constexpr std::size_t kMaxBlockBytes = 3'000'000;
constexpr std::size_t kPieceBytes = std::size_t{256} * 1024;
// A decoder whose block is not read out yet stops here, so memory stays bounded.
constexpr std::size_t kOutputCap = 2 * kPieceBytes;

// The byte two bytes back in the window when a block magic number ends in the newest byte,
// one value per bit shift: a byte that is none of them rules out all eight positions.
constexpr std::array<bool, 256> kMagicMiddleBytes = [] {
  std::array<bool, 256> bytes{};
  for (unsigned shift = 0; shift < 8; ++shift) bytes[(kBlockMagic >> (16 - shift)) & 0xFF] = true;
  return bytes;
}();

}  // namespace

struct ParallelBzip2::Block {
  enum class State { kQueued, kDecoding, kDone, kFailed };

  std::string raw;             // the bytes holding the block's bits
  unsigned firstBit = 0;       // where in raw[0] the block starts
  std::uint64_t startBit = 0;  // where in the stream the block starts
  std::uint64_t bits = 0;
  std::uint32_t crc = 0;
  bool final = false;  // the last block; streamCrc follows it
  std::uint32_t streamCrc = 0;
  char level = '9';

  State state = State::kQueued;
  int error = 0;
  bool abandoned = false;  // joined into the block before it
  bool delivered = false;  // some output went to the reader
  std::deque<std::string> output;
  std::size_t outputBytes = 0;
};

namespace {

// The block as a stream of its own: header, block, end magic and the block's check sum,
// which is the check sum of a one-block stream.
std::string WrapBlock(const std::string& raw, unsigned firstBit, std::uint64_t bits,
                      std::uint32_t crc, char level) {
  std::string out = "BZh";
  out.push_back(level);
  out.reserve(out.size() + bits / 8 + 12);
  BitWriter writer(out);
  writer.PutBits(raw, firstBit, firstBit + bits);
  writer.Put(kEndMagic, kMagicBits);
  writer.Put(crc, 32);
  writer.PadToByte();
  return out;
}

}  // namespace

bool ParallelBzip2::Recognizes(std::string_view start) {
  if (start.size() < (kHeaderBits + kMagicBits) / 8) return false;
  if (start.substr(0, 3) != "BZh" || start[3] < '1' || start[3] > '9') return false;
  std::uint64_t magic = 0;
  for (std::size_t i = 4; i < 10; ++i) magic = (magic << 8) | static_cast<unsigned char>(start[i]);
  return magic == kBlockMagic;
}

ParallelBzip2::ParallelBzip2(unsigned threads, std::uint64_t extraSplit)
    : extraSplit_(extraSplit), backlogLimit_(std::max(threads, 1u) + 2) {
  for (unsigned i = 0; i < std::max(threads, 1u); ++i)
    decoders_.emplace_back([this] { DecodeBlocks(); });
}

ParallelBzip2::ParallelBzip2(unsigned threads, const BlockEnd& resumeAt) : ParallelBzip2(threads) {
  pendingBase_ = resumeAt.bit / 8;
  bitsSeen_ = pendingBase_ * 8;
  blockStart_ = resumeAt.bit;
  level_ = resumeAt.level;
  streamCrc_ = resumeAt.crc;
  outputGiven_ = resumeAt.output;
}

ParallelBzip2::~ParallelBzip2() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (std::thread& decoder : decoders_) decoder.join();
}

void ParallelBzip2::Feed(std::string_view bytes) {
  if (bitsSeen_ == 0 && !bytes.empty()) {
    level_ = bytes.size() > 3 ? bytes[3] : '9';
    blockStart_ = kHeaderBits;
  }
  const std::size_t from = pending_.size();
  pending_.append(bytes);
  Scan(from);
}

void ParallelBzip2::Scan(std::size_t from) {
  for (std::uint64_t at = pendingBase_ + from; at < pendingBase_ + pending_.size(); ++at) {
    window_ = (window_ << 8) | static_cast<unsigned char>(pending_[at - pendingBase_]);
    bitsSeen_ += 8;
    const bool extraSplitHere = extraSplit_ != 0 && extraSplit_ + kMagicBits <= bitsSeen_ &&
                                extraSplit_ + kMagicBits + 8 > bitsSeen_;
    if (kMagicMiddleBytes[(window_ >> 16) & 0xFF] || extraSplitHere) {
      // The eight bit positions at which a magic number could end in this byte, earliest first.
      for (unsigned shift = 8; shift-- > 0;) {
        if (bitsSeen_ < kMagicBits + shift) continue;
        const std::uint64_t start = bitsSeen_ - shift - kMagicBits;
        const bool split = ((window_ >> shift) & kMagicMask) == kBlockMagic ||
                           (extraSplitHere && start == extraSplit_);
        if (split && start >= blockStart_ + kBlockHeadBits) EndBlockAt(start, false, 0);
      }
    }
    if (at + 1 - pendingBase_ > kMaxBlockBytes) EndBlockAt((at + 1) * 8, false, 0);
  }
}

void ParallelBzip2::EndBlockAt(std::uint64_t bit, bool final, std::uint32_t streamCrc) {
  auto block = std::make_shared<Block>();
  const std::uint64_t first = blockStart_ / 8 - pendingBase_;
  const std::uint64_t end = (bit + 7) / 8 - pendingBase_;
  block->raw = pending_.substr(first, end - first);
  block->firstBit = blockStart_ % 8;
  block->startBit = blockStart_;
  block->bits = bit - blockStart_;
  block->crc = static_cast<std::uint32_t>(ReadBits(block->raw, block->firstBit + kMagicBits, 32));
  block->final = final;
  block->streamCrc = streamCrc;
  block->level = level_;

  pending_.erase(0, bit / 8 - pendingBase_);
  pendingBase_ = bit / 8;
  blockStart_ = bit;
  {
    std::lock_guard lock(mutex_);
    blocks_.push_back(block);
    queue_.push_back(std::move(block));
  }
  // All: decoders waiting for room share this signal with idle ones.
  workReady_.notify_all();
}

void ParallelBzip2::Close() {
  // The stream ends with the end magic and the stream's check sum, padded to a whole byte
  // that is the last of the input.
  const std::uint64_t total = bitsSeen_;
  const std::uint64_t tail = kMagicBits + 32;
  for (std::uint64_t end = total; end + 8 > total && end >= blockStart_ + kBlockHeadBits + tail;
       --end) {
    const std::uint64_t at = end - tail - pendingBase_ * 8;
    if (ReadBits(pending_, at, kMagicBits) != kEndMagic) continue;
    EndBlockAt(end - tail, true,
               static_cast<std::uint32_t>(ReadBits(pending_, at + kMagicBits, 32)));
    break;
  }
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  outputReady_.notify_all();
}

void ParallelBzip2::CloseBrokenOff() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  outputReady_.notify_all();
}

bool ParallelBzip2::Backlogged() {
  std::lock_guard lock(mutex_);
  return blocks_.size() > backlogLimit_;
}

ParallelBzip2::Status ParallelBzip2::Next(std::string& piece, bool wait) {
  std::unique_lock lock(mutex_);
  while (true) {
    if (error_ != 0) return Status::kError;
    if (blocks_.empty()) {
      if (!closed_) return Status::kWait;
      return ended_ ? Status::kEnd : Status::kTruncated;
    }
    const std::shared_ptr<Block> head = blocks_.front();
    if (!head->output.empty()) {
      piece = std::move(head->output.front());
      head->output.pop_front();
      head->outputBytes -= piece.size();
      head->delivered = true;
      outputGiven_ += piece.size();
      lock.unlock();
      workReady_.notify_all();
      return Status::kData;
    }
    if (head->state == Block::State::kDone) {
      streamCrc_ = ((streamCrc_ << 1) | (streamCrc_ >> 31)) ^ head->crc;
      if (head->final) {
        if (streamCrc_ != head->streamCrc) {
          error_ = BZ_DATA_ERROR;
          return Status::kError;
        }
        ended_ = true;
        blocks_.pop_front();
        continue;
      }
      lastBlockEnd_ = {head->startBit + head->bits, outputGiven_, streamCrc_, head->level};
      blocks_.pop_front();
      return Status::kBlockEnd;
    }
    if (head->state == Block::State::kFailed) {
      if (blocks_.size() < 2 && !closed_) return Status::kWait;
      if (MergeHeadWithNext(lock)) continue;
      error_ = head->error;
      return Status::kError;
    }
    if (!wait) return Status::kWait;
    outputReady_.wait(lock);
  }
}

// The head block failed: when a chance magic number split it, it decodes joined with the
// next. Decoded here, unbounded, since every decoder may be waiting for the reader. A part
// whose output already went out cannot be taken back: that stays a failure.
bool ParallelBzip2::MergeHeadWithNext(std::unique_lock<std::mutex>& lock) {
  if (blocks_.size() < 2) return false;
  const std::shared_ptr<Block> head = blocks_[0];
  const std::shared_ptr<Block> next = blocks_[1];
  if (head->delivered || head->raw.size() + next->raw.size() > kMaxBlockBytes) return false;

  auto merged = std::make_shared<Block>();
  merged->raw = head->raw.substr(0, (head->firstBit + head->bits) / 8) + next->raw;
  merged->firstBit = head->firstBit;
  merged->startBit = head->startBit;
  merged->bits = head->bits + next->bits;
  merged->crc = head->crc;
  merged->final = next->final;
  merged->streamCrc = next->streamCrc;
  merged->level = head->level;
  merged->state = Block::State::kDecoding;
  next->abandoned = true;
  std::erase(queue_, next);
  blocks_.erase(blocks_.begin(), blocks_.begin() + 2);
  blocks_.push_front(merged);
  lock.unlock();
  workReady_.notify_all();
  const bool decoded = Decode(*merged, false);
  lock.lock();
  merged->state = decoded ? Block::State::kDone : Block::State::kFailed;
  return true;
}

void ParallelBzip2::DecodeBlocks() {
  std::unique_lock lock(mutex_);
  while (true) {
    workReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::shared_ptr<Block> block = std::move(queue_.front());
    queue_.pop_front();
    block->state = Block::State::kDecoding;
    lock.unlock();
    const bool decoded = Decode(*block, true);
    lock.lock();
    block->state = decoded ? Block::State::kDone : Block::State::kFailed;
    outputReady_.notify_all();
  }
}

// Decodes one block into its output queue; `bounded` waits while the queue is full. Sets
// the block's error (under the lock) when it fails.
bool ParallelBzip2::Decode(Block& block, bool bounded) {
  const std::string stream =
      WrapBlock(block.raw, block.firstBit, block.bits, block.crc, block.level);
  bz_stream bz{};
  int result = BZ2_bzDecompressInit(&bz, 0, 0);
  if (result != BZ_OK) {
    std::lock_guard lock(mutex_);
    block.error = result;
    return false;
  }
  bz.next_in = const_cast<char*>(stream.data());
  bz.avail_in = static_cast<unsigned>(stream.size());
  while (true) {
    std::string piece(kPieceBytes, '\0');
    bz.next_out = piece.data();
    bz.avail_out = static_cast<unsigned>(piece.size());
    result = BZ2_bzDecompress(&bz);
    piece.resize(piece.size() - bz.avail_out);
    if (result == BZ_OK && bz.avail_in == 0 && bz.avail_out > 0) result = BZ_UNEXPECTED_EOF;
    // A stream end before the wrapping's own: the block's bits hold an end of their own.
    if (result == BZ_STREAM_END && bz.avail_in != 0) result = BZ_DATA_ERROR;
    if (result != BZ_OK && result != BZ_STREAM_END) break;
    if (!piece.empty()) {
      std::unique_lock lock(mutex_);
      if (bounded)
        workReady_.wait(
            lock, [&] { return block.outputBytes < kOutputCap || block.abandoned || stopping_; });
      if (block.abandoned || stopping_) break;
      block.outputBytes += piece.size();
      block.output.push_back(std::move(piece));
      lock.unlock();
      outputReady_.notify_all();
    }
    if (result == BZ_STREAM_END) break;
  }
  BZ2_bzDecompressEnd(&bz);
  std::lock_guard lock(mutex_);
  if (result == BZ_STREAM_END) return true;
  block.error = result;
  return false;
}

}  // namespace engine
