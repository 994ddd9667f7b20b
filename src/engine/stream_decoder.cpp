/*
 * Feeds a body's bytes to one of two decoders and passes the output to the caller's sink. The
 * first Decode after ExpectBlocks or ResumeBlocks makes the choice: a ParallelBzip2 then stays in
 * blocks_ until the body is finished, otherwise the serial bz_ stream does the work. FinishBody
 * ends the body and clears unused requests.
 */
#include "engine/stream_decoder.h"

#include <array>

#include "platform/exception.h"

namespace engine {
namespace {

constexpr std::size_t kOutputBlock = 65536;

}  // namespace

StreamDecoder::StreamDecoder() = default;

StreamDecoder::~StreamDecoder() {
  EndSerial();
}

// bzActive_ tells whether bz_ holds libbz2 memory, so repeated calls release it just once.
void StreamDecoder::EndSerial() {
  if (!bzActive_) return;
  BZ2_bzDecompressEnd(&bz_);
  bzActive_ = false;
}

// Drops a pending resume point, so ResumeBlocks has to come after Start; a thread count set by
// ExpectBlocks survives.
void StreamDecoder::Start() {
  EndSerial();
  resumeAt_.reset();
  bz_ = bz_stream{};  // libbz2's default allocator
  if (BZ2_bzDecompressInit(&bz_, 0, 0) != BZ_OK)
    platform::ThrowAssertion("BZ2_bzDecompressInit(&strm, 0, 0) == BZ_OK", "DownloaderThread");
  bzActive_ = true;
}

void StreamDecoder::ResumeBlocks(unsigned threads, const ParallelBzip2::BlockEnd& at) {
  EndSerial();
  blockThreads_ = threads;
  resumeAt_ = at;
}

void StreamDecoder::Stop() {
  EndSerial();
}

std::uint64_t StreamDecoder::consumed() const {
  if (blocks_) return blocks_->bytesFed();
  // libbz2 splits its count in two: high 1 and low 5 mean 4294967301 bytes.
  return (std::uint64_t{bz_.total_in_hi32} << 32) | bz_.total_in_lo32;
}

StreamDecoder::Status StreamDecoder::TakeBlocks(bool closing, const Sink& sink) {
  std::string piece;
  for (;;) {
    switch (blocks_->Next(piece, closing || blocks_->Backlogged())) {
      case ParallelBzip2::Status::kData:
        if (!sink(piece.data(), piece.size())) return Status::kStopped;
        continue;
      case ParallelBzip2::Status::kBlockEnd:
        if (blockEnd_ && !blockEnd_(blocks_->lastBlockEnd())) return Status::kStopped;
        continue;
      case ParallelBzip2::Status::kWait:
        return Status::kMore;
      case ParallelBzip2::Status::kEnd:
        return Status::kEnd;
      case ParallelBzip2::Status::kTruncated:
        return Status::kTruncated;
      case ParallelBzip2::Status::kError:
        error_ = blocks_->error();
        return Status::kError;
    }
  }
}

StreamDecoder::Step StreamDecoder::Decode(std::string_view input, const Sink& sink) {
  if (resumeAt_)
    blocks_ = std::make_unique<ParallelBzip2>(blockThreads_, *resumeAt_);
  else if (blockThreads_ != 0 && ParallelBzip2::Recognizes(input))
    blocks_ = std::make_unique<ParallelBzip2>(blockThreads_);
  // Both requests serve a single Decode, so a later piece of the same body cannot switch decoders
  // midway.
  blockThreads_ = 0;
  resumeAt_.reset();
  if (blocks_) {
    blocks_->Feed(input);
    return {TakeBlocks(false, sink), input.size()};
  }

  bz_.next_in = const_cast<char*>(input.data());
  bz_.avail_in = static_cast<unsigned>(input.size());
  std::array<char, kOutputBlock> buffer;
  while (bz_.avail_in > 0) {
    bz_.next_out = buffer.data();
    bz_.avail_out = static_cast<unsigned>(buffer.size());
    const std::size_t takenBefore = input.size() - bz_.avail_in;
    // Without an active stream libbz2 is not called; the error code takes the failure path below
    // with no output produced.
    const int result = bzActive_ ? BZ2_bzDecompress(&bz_) : BZ_PARAM_ERROR;
    const std::size_t produced = buffer.size() - bz_.avail_out;
    if (result == BZ_OK || result == BZ_STREAM_END) {
      // The call that reports the stream's end can also deliver its last bytes, so output goes out
      // before the end is returned. With 100 bytes given and 30 left, 70 are consumed and the
      // caller keeps the 30 for the next stream.
      if (produced > 0 && !sink(buffer.data(), produced))
        return {Status::kStopped, input.size() - bz_.avail_in};
      if (result == BZ_STREAM_END) return {Status::kEnd, input.size() - bz_.avail_in};
      continue;
    }
    error_ = result;
    if (result == BZ_DATA_ERROR_MAGIC) {
      // A fresh decompression, so that a second request can begin the stream again.
      Start();
      return {Status::kNotBzip2, takenBefore};
    }
    // Input after this failure gets BZ_PARAM_ERROR until Start is called again.
    EndSerial();
    return {Status::kError, takenBefore};
  }
  return {Status::kMore, input.size()};
}

StreamDecoder::Status StreamDecoder::TakeWholeBlocks(const Sink& sink) {
  if (!blocks_) return Status::kMore;
  blocks_->CloseBrokenOff();
  // The rest is cut off or does not decode: the output stops at the last whole block.
  const Status status =
      TakeBlocks(true, sink) == Status::kStopped ? Status::kStopped : Status::kMore;
  // With the block decoder gone, a FinishBody that follows has nothing left to hand out and
  // returns kMore.
  blocks_.reset();
  return status;
}

StreamDecoder::Status StreamDecoder::FinishBody(bool completed, const Sink& sink) {
  blockThreads_ = 0;
  resumeAt_.reset();
  if (!blocks_) return Status::kMore;
  Status status = Status::kMore;
  // An abandoned body skips this: its remaining block output is dropped and the status stays
  // kMore.
  if (completed) {
    blocks_->Close();
    status = TakeBlocks(true, sink);
  }
  blocks_.reset();
  return status;
}

}  // namespace engine
