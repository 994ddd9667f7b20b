/*
 * Compresses pieces of a file on worker threads, each into a bzip2 stream of its own, and joins
 * their block bits into one stream on the caller's thread. AddChunk puts a piece into both
 * unclaimed_ and inFlight_; Work takes it from the first, fills in the result and sets done.
 * WriteOldest waits for the front of inFlight_, so blocks leave in the order they were added,
 * whichever worker ends first. mutex_ covers changes to both queues, done and stopping_, while the
 * index, the bit writer and the combined CRC belong to the caller's thread. Finish comes last, as
 * it moves the index out.
 */
#include "publisher/chunked_bzip2.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "engine/block_run.h"
#include "engine/bzip2_bits.h"
#include "engine/content_chunks.h"
#include "engine/sha256.h"
#include "platform/exception.h"
#include "platform/process.h"

namespace publisher {
namespace {

constexpr int kLevel = 9;
constexpr std::uint64_t kHeaderBits = 32;  // "BZh9"
// The 48-bit end marker and the 32-bit combined CRC; the zero padding after them is not counted.
constexpr std::uint64_t kTrailerBits = 48 + 32;
constexpr std::size_t kPiecesPerThread = 4;
constexpr std::size_t kFlushBytes = std::size_t{1} << 20;

// A worker's bzip2 state, kept from piece to piece: a fresh compressor per piece would map and
// fault in some 8 MB of tables each time, which cost a third more CPU than compressing.
class ReusedMemory {
 public:
  ReusedMemory() = default;
  ~ReusedMemory() {
    for (Block& block : blocks_) std::free(block.memory);
  }
  ReusedMemory(const ReusedMemory&) = delete;
  ReusedMemory& operator=(const ReusedMemory&) = delete;

  // libbz2 calls this for each table it needs. Workers compress at one level, so the sizes repeat
  // from piece to piece and an exact match finds the blocks freed by the piece before. It takes no
  // lock, since each worker has its own ReusedMemory.
  static void* Allocate(void* self, int count, int size) {
    auto& blocks = static_cast<ReusedMemory*>(self)->blocks_;
    const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(size);
    for (Block& block : blocks)
      if (!block.used && block.bytes == bytes) {
        block.used = true;
        return block.memory;
      }
    void* memory = std::malloc(bytes);
    if (memory) blocks.push_back({memory, bytes, true});
    return memory;
  }
  // Only marks the block as free for the next compressor; the memory goes back to the system in
  // the destructor.
  static void Free(void* self, void* memory) {
    for (Block& block : static_cast<ReusedMemory*>(self)->blocks_)
      if (block.memory == memory) block.used = false;
  }

 private:
  struct Block {
    void* memory;
    std::size_t bytes;
    bool used;
  };
  std::vector<Block> blocks_;
};

}  // namespace

// Owned by inFlight_, with a plain pointer to it in unclaimed_. From the moment a worker takes it
// until done is set, the results belong to that worker.
struct ChunkedBzip2::Piece {
  std::vector<std::uint8_t> input;
  std::size_t chunk = 0;  // index entry it belongs to
  bool firstOfChunk = false;
  // Set by the worker, read by the writer once `done`.
  bool done = false;
  std::exception_ptr error;
  std::string stream;          // a complete one-block bzip2 stream
  std::uint64_t blockEnd = 0;  // bit where its end-of-stream marker starts
  std::uint32_t crc = 0;
};

ChunkedBzip2::ChunkedBzip2(Sink sink, unsigned threads) : sink_(std::move(sink)) {
  bytes_.reserve(kFlushBytes + 8);
  const unsigned count = threads != 0 ? threads : std::max(1U, platform::CpuCount());
  window_ = kPiecesPerThread * count;
  index_.blockSizeDigit = kLevel;
  writer_.Put(0x425A6839ULL, 32);  // "BZh9"
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
}

// The flag is set under the lock so that a worker about to wait cannot miss it. A worker in the
// middle of a piece finishes it first, and the joins must come before the members go, because the
// piece lives in inFlight_.
ChunkedBzip2::~ChunkedBzip2() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void ChunkedBzip2::AddChunk(const std::uint8_t* data, std::size_t size) {
  PLATFORM_CHECK(size > 0 && size <= engine::kMaxChunk, "chunked_bzip2");
  engine::IndexedChunk entry;
  entry.length = static_cast<std::uint32_t>(size);
  entry.sha256 = engine::Sha256Of(data, size);
  index_.chunks.push_back(entry);

  // 700,001 bytes become 350,000 and 350,001. Two pieces are enough only while kMaxChunk is at
  // most twice kLargestPiece.
  const std::size_t pieces = size > kLargestPiece ? 2 : 1;
  std::size_t at = 0;
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::size_t length = i + 1 < pieces ? size / pieces : size - at;
    while (inFlight_.size() >= window_) WriteOldest();
    auto piece = std::make_unique<Piece>();
    piece->input.assign(data + at, data + at + length);
    // A position rather than a pointer, since index_.chunks may move its entries as it grows.
    piece->chunk = index_.chunks.size() - 1;
    piece->firstOfChunk = i == 0;
    at += length;
    {
      std::lock_guard lock(mutex_);
      unclaimed_.push_back(piece.get());
      inFlight_.push_back(std::move(piece));
    }
    workReady_.notify_one();
  }
}

engine::ChunkIndex ChunkedBzip2::Finish() {
  while (!inFlight_.empty()) WriteOldest();
  writer_.Put(engine::kBzip2EndMagic, 48);
  writer_.Put(combinedCrc_, 32);
  writer_.PadToByte();
  Flush();
  return std::move(index_);
}

// Needs a piece in flight. If the worker failed, its exception is thrown here, on the caller's
// thread.
void ChunkedBzip2::WriteOldest() {
  Piece* piece = inFlight_.front().get();
  {
    std::unique_lock lock(mutex_);
    pieceDone_.wait(lock, [&] { return piece->done; });
  }
  if (piece->error) std::rethrow_exception(piece->error);
  // A split chunk gets the offset of its first piece; the second follows as another block of the
  // same chunk.
  if (piece->firstOfChunk) index_.chunks[piece->chunk].bitOffset = writer_.Position();
  writer_.PutBits(piece->stream, kHeaderBits, piece->blockEnd);
  if (bytes_.size() >= kFlushBytes) Flush();
  // Rotates left by one bit, then mixes in the block's CRC: 0x80000001 turns into 0x00000003
  // before the XOR. The order of blocks therefore matters.
  combinedCrc_ = (combinedCrc_ << 1 | combinedCrc_ >> 31) ^ piece->crc;
  // Declared outside the locked scope, so the piece is destroyed after the mutex is released.
  std::unique_ptr<Piece> finished;
  {
    std::lock_guard lock(mutex_);
    finished = std::move(inFlight_.front());
    inFlight_.pop_front();
  }
}

void ChunkedBzip2::Flush() {
  if (bytes_.empty()) return;
  sink_(reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size());
  written_ += static_cast<std::int64_t>(bytes_.size());
  bytes_.clear();
}

void ChunkedBzip2::Work() {
  ReusedMemory memory;
  for (;;) {
    Piece* piece = nullptr;
    {
      std::unique_lock lock(mutex_);
      workReady_.wait(lock, [&] { return stopping_ || !unclaimed_.empty(); });
      if (stopping_) return;
      piece = unclaimed_.front();
      unclaimed_.pop_front();
    }
    // An exception that left the thread function would end the process, so it is kept in the piece
    // for WriteOldest.
    try {
      // libbz2's own bound for one-shot output: 1% plus 600 bytes.
      piece->stream.resize(piece->input.size() + piece->input.size() / 100 + 600);
      bz_stream stream{};
      stream.bzalloc = &ReusedMemory::Allocate;
      stream.bzfree = &ReusedMemory::Free;
      stream.opaque = &memory;
      PLATFORM_CHECK(BZ2_bzCompressInit(&stream, kLevel, 0, 0) == BZ_OK, "chunked_bzip2");
      stream.next_in = reinterpret_cast<char*>(piece->input.data());
      stream.avail_in = static_cast<unsigned>(piece->input.size());
      stream.next_out = piece->stream.data();
      stream.avail_out = static_cast<unsigned>(piece->stream.size());
      // One call is enough because the output has room for the worst case. The compressor is ended
      // before the status is checked, so its tables return to the pool on failure too.
      const int status = BZ2_bzCompress(&stream, BZ_FINISH);
      BZ2_bzCompressEnd(&stream);
      PLATFORM_CHECK(status == BZ_STREAM_END, "chunked_bzip2");
      piece->stream.resize(piece->stream.size() - stream.avail_out);
      piece->input = {};
      const std::string& s = piece->stream;
      // The smallest size is 32 + 80 + 80 = 192 bits, or 24 bytes, where the first 80 are the
      // block's magic and CRC. The size is tested first so that the reads below stay inside the
      // stream.
      PLATFORM_CHECK(s.size() * 8 >= kHeaderBits + 80 + kTrailerBits &&
                         engine::ReadBits(s, kHeaderBits, 48) == engine::kBzip2BlockMagic,
                     "chunked_bzip2");
      piece->crc = static_cast<std::uint32_t>(engine::ReadBits(s, kHeaderBits + 48, 32));
      // The block ends where the end marker starts; for one block the combined CRC after the
      // marker is the block's own.
      const std::optional<std::uint64_t> marker = engine::EndMarkerBit(s);
      PLATFORM_CHECK(
          marker && *marker > kHeaderBits && engine::ReadBits(s, *marker + 48, 32) == piece->crc,
          "chunked_bzip2");
      piece->blockEnd = *marker;
    } catch (...) {
      piece->error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      // The worker's last access to the piece: once done is seen, WriteOldest may destroy it.
      piece->done = true;
    }
    pieceDone_.notify_all();
  }
}

}  // namespace publisher
