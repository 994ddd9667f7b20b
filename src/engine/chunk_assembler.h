#pragma once
// Writes a patched file's new version (patch.h) chunk by chunk, in order: copied from the older
// copy, or decoded from the fetched runs of blocks, each of those checked against its digest
// first. It owns the runs' decoders and is handed what a fetch brought only once the fetch has
// returned: copying the older copy's chunks, decoding and writing never happen while a
// connection waits to be read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/block_run.h"
#include "engine/chunk_index.h"
#include "engine/patch_plan.h"
#include "engine/stream_writer.h"
#include "platform/file_system.h"

namespace engine {

enum class [[nodiscard]] AssemblyStatus{
    kGoing,             // everything handed over is written or waits for the bytes that follow
    kOlderCopyUnread,   // the older copy could not be read
    kWriteFailed,       // the output could not be written (the writer recorded why)
    kNotIndexedChunks,  // fetched bits that do not make the run's chunks as the index has them
};

// Part of a run's bytes (FetchRun::firstByte to lastByte), fetched in one go.
struct RunPiece {
  std::size_t run = 0;
  std::uint64_t offset = 0;  // within the run's bytes
  std::uint64_t size = 0;
};

class ChunkAssembler {
 public:
  // Chunks before `from` are written already.
  ChunkAssembler(StreamWriter& writer, const ChunkIndex& index, platform::OsFile& olderCopy,
                 std::size_t from)
      : writer_(writer), index_(index), olderCopy_(olderCopy), next_(from) {}

  // While the older copy is cut and hashed, before there is a plan: writes its chunks as long as
  // they continue the new version chunk for chunk, so that they need no second read. The first
  // one that does not ends that; the plan takes over from there.
  AssemblyStatus TakeHashed(const std::uint8_t* bytes, const LocalChunk* chunks, std::size_t count);

  // The plan for the chunks from next() on.
  void Follow(const PatchPlan& plan) { plan_ = &plan; }
  [[nodiscard]] std::size_t next() const { return next_; }

  // The bytes one fetch brought for `pieces`, in their order: `fetched` may end inside them
  // where the fetch broke off. A run's local chunks before it are copied when its first bytes
  // come, and a run whose bytes are all there must have made exactly its chunks.
  AssemblyStatus TakeFetched(const std::vector<RunPiece>& pieces, std::string_view fetched);
  // After the last run: copies the older copy's chunks that end the file.
  AssemblyStatus CopyRest() { return CopyUpTo(index_.chunks.size()); }

  // The chunks written so far can be taken up by a later run.
  void SavePoint();

 private:
  AssemblyStatus CopyUpTo(std::size_t end);
  AssemblyStatus StartRun(std::size_t run);
  AssemblyStatus Decode(std::string_view bytes);
  AssemblyStatus EndRun();
  // Decoded output of the current run's chunks; false stops the decoder (status_ says why).
  bool TakeDecoded(const char* data, std::size_t size);
  AssemblyStatus Write(const char* data, std::size_t size);

  static constexpr std::uint64_t kCopiedBetweenSaves = std::uint64_t{16} * 1024 * 1024;

  StreamWriter& writer_;
  const ChunkIndex& index_;
  const PatchPlan* plan_ = nullptr;
  platform::OsFile& olderCopy_;
  std::size_t next_ = 0;
  // The run being decoded: its decoder, the chunk after its last, and the chunk decoded so far.
  std::unique_ptr<BlockRunDecoder> decoder_;
  std::size_t runEnd_ = 0;
  std::string chunk_;
  // Why the decoder's sink stopped it.
  AssemblyStatus sinkStatus_ = AssemblyStatus::kGoing;
  std::uint64_t writtenSinceSaved_ = 0;
  bool wroteInOrder_ = false;
  bool inOrderEnded_ = false;
};

}  // namespace engine
