/*
 * Writes the new file strictly in chunk order, with next_ as the shared cursor: it names the first
 * chunk not yet written and moves on only after that chunk went through Write. TakeHashed works
 * before there is a plan; once Follow has set one, TakeFetched takes each run through StartRun,
 * Decode and EndRun, and CopyRest adds the local chunks after the last run. The decoder hands its
 * output to TakeDecoded, whose bool can only stop it, so the reason travels back in sinkStatus_.
 */
#include "engine/chunk_assembler.h"

#include <algorithm>

namespace engine {

AssemblyStatus ChunkAssembler::TakeHashed(const std::uint8_t* bytes, const LocalChunk* chunks,
                                          std::size_t count) {
  for (std::size_t i = 0; i < count && !inOrderEnded_; bytes += chunks[i].length, ++i) {
    if (next_ >= index_.chunks.size() || index_.chunks[next_].sha256 != chunks[i].sha256 ||
        index_.chunks[next_].length != chunks[i].length) {
      // A mismatch ends the in-order phase only once something was written; older chunks ahead of
      // the first match are just skipped. With A B C to write and an older copy X A B Y C, X is
      // passed over, A and B are written, Y ends it and C is left to the plan.
      inOrderEnded_ = wroteInOrder_;
      continue;
    }
    if (const AssemblyStatus status = Write(reinterpret_cast<const char*>(bytes), chunks[i].length);
        status != AssemblyStatus::kGoing)
      return status;
    wroteInOrder_ = true;
    ++next_;
    if (writtenSinceSaved_ >= kCopiedBetweenSaves) SavePoint();
  }
  return AssemblyStatus::kGoing;
}

AssemblyStatus ChunkAssembler::TakeFetched(const std::vector<RunPiece>& pieces,
                                           std::string_view fetched) {
  for (const RunPiece& piece : pieces) {
    if (fetched.empty()) break;
    const std::string_view bytes = fetched.substr(0, piece.size);
    fetched.remove_prefix(bytes.size());
    AssemblyStatus status = piece.offset == 0 ? StartRun(piece.run) : AssemblyStatus::kGoing;
    if (status == AssemblyStatus::kGoing) status = Decode(bytes);
    if (status != AssemblyStatus::kGoing) return status;
    const FetchRun& run = plan_->runs[piece.run];
    // lastByte is inclusive, hence the + 1. A run of bytes 100 to 299 has 200: a piece at offset
    // 150 of size 50 completes it, but only if the fetch brought all 50.
    const bool runComplete =
        bytes.size() == piece.size && piece.offset + piece.size == run.lastByte - run.firstByte + 1;
    if (runComplete && (status = EndRun()) != AssemblyStatus::kGoing) return status;
  }
  return AssemblyStatus::kGoing;
}

// Records where the next chunk starts, so next_ must already be past the last one written. After
// the final chunk there is no such offset and nothing is recorded.
void ChunkAssembler::SavePoint() {
  writtenSinceSaved_ = 0;
  if (next_ < index_.chunks.size())
    writer_.SavePatchPoint(index_.chunks[next_].bitOffset,
                           static_cast<char>('0' + index_.blockSizeDigit));
}

AssemblyStatus ChunkAssembler::CopyUpTo(std::size_t end) {
  std::string copied;
  while (next_ < end) {
    const IndexedChunk& chunk = index_.chunks[next_];
    // Not hashed again: an older copy changed since it was hashed makes a file whose digest is
    // not the entry's, which is never put in place, and a later patch checks every kept chunk
    // against its digest before it goes on.
    copied.resize(chunk.length);
    if (olderCopy_.ReadAt(*plan_->localOffsets[next_], copied.data(), copied.size()) != 0)
      return AssemblyStatus::kOlderCopyUnread;
    if (const AssemblyStatus status = Write(copied.data(), copied.size());
        status != AssemblyStatus::kGoing)
      return status;
    ++next_;
    // Copied chunks are quickly copied again: the journal is only brought up to them now and
    // then.
    if (writtenSinceSaved_ >= kCopiedBetweenSaves) SavePoint();
  }
  return AssemblyStatus::kGoing;
}

AssemblyStatus ChunkAssembler::StartRun(std::size_t run) {
  const FetchRun& bits = plan_->runs[run];
  if (const AssemblyStatus status = CopyUpTo(bits.firstChunk); status != AssemblyStatus::kGoing)
    return status;
  runEnd_ = bits.endChunk;
  chunk_.clear();
  // A run can start inside a byte: firstBit 1003 gives start bit 3. The end is passed as a length
  // counted from firstBit, except kToEndMarker, a special value that must reach the decoder
  // unchanged.
  decoder_ = std::make_unique<BlockRunDecoder>(
      static_cast<unsigned>(bits.firstBit % 8),
      bits.endBit == kToEndMarker ? kToEndMarker : bits.endBit - bits.firstBit,
      static_cast<char>('0' + index_.blockSizeDigit));
  return AssemblyStatus::kGoing;
}

AssemblyStatus ChunkAssembler::Decode(std::string_view bytes) {
  sinkStatus_ = AssemblyStatus::kGoing;
  if (decoder_->Feed(
          bytes, [this](const char* data, std::size_t size) { return TakeDecoded(data, size); }))
    return AssemblyStatus::kGoing;
  // With sinkStatus_ still at kGoing, the decoder itself refused the bytes, not TakeDecoded.
  return sinkStatus_ != AssemblyStatus::kGoing ? sinkStatus_ : AssemblyStatus::kNotIndexedChunks;
}

AssemblyStatus ChunkAssembler::EndRun() {
  sinkStatus_ = AssemblyStatus::kGoing;
  const bool finished = decoder_->Finish(
      [this](const char* data, std::size_t size) { return TakeDecoded(data, size); });
  decoder_.reset();
  if (!finished)
    return sinkStatus_ != AssemblyStatus::kGoing ? sinkStatus_ : AssemblyStatus::kNotIndexedChunks;
  // Blocks that end inside a chunk, or before the run's last one, are not the index's.
  return next_ == runEnd_ && chunk_.empty() ? AssemblyStatus::kGoing
                                            : AssemblyStatus::kNotIndexedChunks;
}

bool ChunkAssembler::TakeDecoded(const char* data, std::size_t size) {
  while (size > 0) {
    if (next_ >= runEnd_) {  // more than the run's chunks
      sinkStatus_ = AssemblyStatus::kNotIndexedChunks;
      return false;
    }
    const IndexedChunk& chunk = index_.chunks[next_];
    // Decoded pieces ignore chunk borders: with 90,000 of a chunk's 100,000 bytes held, 30,000 new
    // ones give 10,000 to it and 20,000 to the next.
    const std::size_t take = std::min(size, chunk.length - chunk_.size());
    chunk_.append(data, take);
    data += take;
    size -= take;
    if (chunk_.size() < chunk.length) break;
    if (Sha256Of(chunk_) != chunk.sha256) {
      sinkStatus_ = AssemblyStatus::kNotIndexedChunks;
      return false;
    }
    sinkStatus_ = Write(chunk_.data(), chunk_.size());
    if (sinkStatus_ != AssemblyStatus::kGoing) return false;
    chunk_.clear();
    ++next_;
    SavePoint();
  }
  return true;
}

AssemblyStatus ChunkAssembler::Write(const char* data, std::size_t size) {
  if (!writer_.WritePlain(data, size)) return AssemblyStatus::kWriteFailed;
  writtenSinceSaved_ += size;
  return AssemblyStatus::kGoing;
}

}  // namespace engine
