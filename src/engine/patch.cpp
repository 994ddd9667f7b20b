#include "engine/patch.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "engine/block_run.h"
#include "engine/chunk_index.h"
#include "engine/content_chunks.h"
#include "engine/disk_budget.h"
#include "engine/patch_plan.h"
#include "engine/progress.h"
#include "engine/range_fetch.h"
#include "platform/disk_space.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/text.h"

namespace engine {
namespace {

// The entry's index, fetched and checked: its digest is the entry's, its chunks fit the
// entry's ".bz2" (IndexFitsStream), and they make up the entry's length where the entry gives
// one. `length` gets what they add up to.
std::optional<ChunkIndex> FetchIndex(const Downloader& downloader, const File& entry,
                                     std::string& bytes, std::uint64_t& length) {
  CappedBody receiver(MaxChunkIndexBytes(entry.length));
  HttpTransfer transfer(downloader.transfer.options());
  if (!transfer.Open()) return std::nullopt;
  transfer.Prepare(BigFileAddress(downloader.address, entry.path, downloader.reporter) +
                       std::string(kChunkIndexSuffix),
                   WriteCappedBody, &receiver, receiver.guard);
  const CURLcode result = transfer.Perform();
  long status = 0;
  curl_easy_getinfo(transfer.handle(), CURLINFO_RESPONSE_CODE, &status);
  if (result != CURLE_OK || status != 200 || Sha256Of(receiver.bytes) != *entry.chunks)
    return std::nullopt;
  std::optional<ChunkIndex> index = DecodeChunkIndex(receiver.bytes);
  if (!index || !IndexFitsStream(*index, static_cast<std::uint64_t>(entry.size)))
    return std::nullopt;
  length = 0;
  for (const IndexedChunk& chunk : index->chunks) length += chunk.length;
  if (entry.length && length != static_cast<std::uint64_t>(*entry.length)) return std::nullopt;
  // The index is part of what arrives: the bars count it.
  downloader.counters.receivedBytes += receiver.bytes.size();
  downloader.counters.totalBytes += static_cast<std::int64_t>(receiver.bytes.size());
  bytes = std::move(receiver.bytes);
  return index;
}

// The disk can hold `bytes` more above its reserve, or cannot tell.
bool DiskHolds(const InstallFolder& folder, std::uint64_t bytes) {
  const std::optional<std::uint64_t> free = platform::FreeDiskSpace(folder.path());
  return !free || (*free >= kDiskReserve && *free - kDiskReserve >= bytes);
}

unsigned HashThreads() {
  return std::max(std::thread::hardware_concurrency(), 1u);
}

// Writes the chunks of the new version in order: copied from the older copy, or decoded from
// fetched blocks, each of those checked against its digest first.
class ChunkAssembler {
 public:
  // Chunks before `from` are written already.
  ChunkAssembler(StreamWriter& writer, const ChunkIndex& index, platform::OsFile& local,
                 std::size_t from)
      : writer_(writer), index_(index), local_(local), next_(from) {}

  // Writes the local chunks that continue the new version, as they are hashed: while the
  // older copy matches the new version chunk for chunk, they need no second read. The first
  // one after those that does not match ends it; the plan takes over from there.
  [[nodiscard]] bool TakeHashed(const std::uint8_t* bytes, const LocalChunk* chunks,
                                std::size_t count) {
    for (std::size_t i = 0; i < count && !inOrderEnded_; bytes += chunks[i].length, ++i) {
      if (next_ >= index_.chunks.size() || index_.chunks[next_].sha256 != chunks[i].sha256 ||
          index_.chunks[next_].length != chunks[i].length) {
        inOrderEnded_ = wroteInOrder_;
        continue;
      }
      if (!Write(reinterpret_cast<const char*>(bytes), chunks[i].length)) return false;
      wroteInOrder_ = true;
      ++next_;
      if (copiedSinceSaved_ >= kCopiedBetweenSaves) SavePoint();
    }
    return true;
  }

  // The plan for the chunks from next() on.
  void Follow(const PatchPlan& plan) { plan_ = &plan; }
  [[nodiscard]] std::size_t next() const { return next_; }

  // Copies the local chunks before chunk `end`.
  [[nodiscard]] bool CopyUpTo(std::size_t end) {
    while (next_ < end) {
      const IndexedChunk& chunk = index_.chunks[next_];
      // Not hashed again: an older copy changed since it was hashed makes a file whose digest
      // is not the entry's, which is never put in place, and a later patch checks every kept
      // chunk against its digest before it goes on.
      buffer_.resize(chunk.length);
      if (local_.ReadAt(*plan_->localOffsets[next_], buffer_.data(), buffer_.size()) != 0)
        return false;
      if (!WriteBuffer()) return false;
      ++next_;
      // Copied chunks are quickly copied again: the journal is only brought up to them now
      // and then.
      if (copiedSinceSaved_ >= kCopiedBetweenSaves) SavePoint();
    }
    return true;
  }

  // Takes decoded output of the fetched chunks, which come next.
  [[nodiscard]] bool TakeDecoded(const char* data, std::size_t size) {
    while (size > 0) {
      if (next_ >= runEnd_) return false;  // more than the run's chunks
      const IndexedChunk& chunk = index_.chunks[next_];
      const std::size_t take = std::min(size, chunk.length - buffer_.size());
      buffer_.append(data, take);
      data += take;
      size -= take;
      if (buffer_.size() < chunk.length) break;
      if (Sha256Of(buffer_) != chunk.sha256 || !WriteBuffer()) return false;
      ++next_;
      SavePoint();
    }
    return true;
  }

  void StartRun(const FetchRun& run) {
    runEnd_ = run.endChunk;
    buffer_.clear();
  }
  [[nodiscard]] bool RunDone() const { return next_ == runEnd_ && buffer_.empty(); }

  // The chunks written so far can be taken up by a later run.
  void SavePoint() {
    copiedSinceSaved_ = 0;
    if (next_ < index_.chunks.size())
      writer_.SavePatchPoint(index_.chunks[next_].bitOffset,
                             static_cast<char>('0' + index_.blockSizeDigit));
  }
  [[nodiscard]] bool writeFailed() const { return writeFailed_; }

 private:
  [[nodiscard]] bool Write(const char* data, std::size_t size) {
    if (!writer_.WritePlain(data, size)) {
      writeFailed_ = true;
      return false;
    }
    copiedSinceSaved_ += size;
    return true;
  }
  [[nodiscard]] bool WriteBuffer() {
    if (!Write(buffer_.data(), buffer_.size())) return false;
    buffer_.clear();
    return true;
  }

  static constexpr std::uint64_t kCopiedBetweenSaves = std::uint64_t{16} * 1024 * 1024;

  StreamWriter& writer_;
  const ChunkIndex& index_;
  const PatchPlan* plan_ = nullptr;
  platform::OsFile& local_;
  std::size_t next_ = 0;
  std::size_t runEnd_ = 0;
  std::string buffer_;
  std::uint64_t copiedSinceSaved_ = 0;
  bool wroteInOrder_ = false;
  bool inOrderEnded_ = false;
  bool writeFailed_ = false;
};

// Fetches and writes the rest of the file along the plan, which the assembler follows;
// kWhole when anything of it fails to check out.
PatchEnd Apply(const Downloader& downloader, const File& entry, const ChunkIndex& index,
               const PatchPlan& plan, platform::OsFile& local, ChunkAssembler& assembler) {
  StreamWriter& writer = downloader.writer;
  std::vector<ByteRange> ranges;
  for (const FetchRun& run : plan.runs) ranges.push_back({run.firstByte, run.lastByte});

  std::unique_ptr<BlockRunDecoder> decoder;
  const BlockRunDecoder::Sink decoded = [&](const char* data, std::size_t size) {
    return assembler.TakeDecoded(data, size);
  };
  const char level = static_cast<char>('0' + index.blockSizeDigit);
  std::uint64_t fileReceived = 0;
  const RangeSink sink = [&](std::size_t i, std::uint64_t offset, const char* data,
                             std::size_t size) {
    // The bars count the compressed bits that arrive, as the plan counted them.
    fileReceived += size;
    downloader.counters.receivedBytes += size;
    ReportTransferProgress(downloader.reporter, downloader.counters, fileReceived);
    const FetchRun& run = plan.runs[i];
    if (offset == 0) {
      if (!assembler.CopyUpTo(run.firstChunk)) return false;
      assembler.StartRun(run);
      decoder = std::make_unique<BlockRunDecoder>(
          static_cast<unsigned>(run.firstBit % 8),
          run.endBit == kToStreamEnd ? BlockRunDecoder::kToEndMarker : run.endBit - run.firstBit,
          level);
    }
    if (!decoder->Feed(std::string_view(data, size), decoded)) return false;
    if (offset + size < run.lastByte - run.firstByte + 1) return true;
    return decoder->Finish(decoded) && assembler.RunDone();
  };
  const RangeFetchEnd fetched =
      plan.runs.empty()
          ? RangeFetchEnd::kDone
          : FetchRanges(downloader.transfer.options(),
                        BigFileAddress(downloader.address, entry.path, downloader.reporter), ranges,
                        sink, nullptr);
  if (fetched == RangeFetchEnd::kBrokenOff && !assembler.writeFailed()) {
    // As a download that broke off: the run fails, and the next one goes on from the chunks
    // written.
    assembler.SavePoint();
    writer.Suspend();
    return PatchEnd::kFailed;
  }
  const bool complete = fetched == RangeFetchEnd::kDone && assembler.CopyUpTo(index.chunks.size());
  // Windows renames nothing over a file that is open.
  local.Close();
  // Chunks that all check out but make another file: an index that is not this file's. Output
  // that could not be written (a full disk, more than the entry's length) is no better: the
  // whole file may well fit, and failing here would fail every later run the same way.
  if (!complete || assembler.writeFailed() || !writer.PlainMatches()) {
    writer.DropEvents();
    writer.AbandonPlain();
    return PatchEnd::kWhole;
  }
  return writer.FinishPlain() ? PatchEnd::kPatched : PatchEnd::kFailed;
}

}  // namespace

PatchEnd PatchBigFile(const Downloader& downloader, const File& entry) {
  if (!entry.chunks) return PatchEnd::kWhole;
  // The running program is replaced through a file of another name (".new"): it comes whole.
  if (entry.path == platform::Utf8ToUtf16(platform::ExtractFileName(platform::ExecutablePath())))
    return PatchEnd::kWhole;
  StreamWriter& writer = downloader.writer;
  // An interrupted download goes on as it began; an interrupted patch goes on as a patch.
  const std::optional<KeptOutput> kept = writer.FindKeptOutputOfCurrent();
  if (kept && !kept->point.patch) return PatchEnd::kWhole;
  const std::string target = platform::LocalPath(platform::Utf16ToUtf8(entry.path));
  platform::OsFile local;
  bool localFound = local.OpenRegularRead(writer.installFolder().PathOf(target)) == 0;
  if (!localFound && !kept) return PatchEnd::kWhole;

  std::string indexBytes;
  std::uint64_t length = 0;
  const std::optional<ChunkIndex> index = FetchIndex(downloader, entry, indexBytes, length);
  if (!index) return PatchEnd::kWhole;
  // Reading an older copy takes as long as its length, however little of it is data (a huge
  // sparse file): one far longer than the new version is not read. (The index's cap keeps
  // `length` far from overflowing here.)
  if (localFound &&
      local.RegularLength().value_or(0) > kOlderCopyLengthFactor * length + kMaxChunk) {
    local.Close();
    localFound = false;
    if (!kept) return PatchEnd::kWhole;
  }
  // Without a length the run's disk check could not count this file; the index tells what the
  // patch writes, and a patch the disk cannot hold above its reserve is not begun.
  const std::uint64_t keptOutput = kept ? kept->point.blockEnd.output : 0;
  if (!entry.length && !DiskHolds(writer.installFolder(), length - std::min(length, keptOutput)))
    return PatchEnd::kWhole;

  // The new file is opened first, so that the older copy's chunks go into it while they are
  // read for hashing.
  const std::size_t from = kept ? writer.TakeUpPatch(*kept, index->chunks) : 0;
  if (from == 0 && !writer.BeginPlain()) return PatchEnd::kFailed;
  ChunkAssembler assembler(writer, *index, local, from);

  // Hashing a big copy takes a while: the file bar shows how far it got.
  Reporter& reporter = downloader.reporter;
  reporter.SetStatusWithPath(resources::kMsgChecking, entry.path);
  reporter.pending().SetFilePosition(0).SetFileMax(
      static_cast<std::int64_t>(local.RegularLength().value_or(0)));
  reporter.Apply();
  const ReadProgress hashed = [&](std::uint64_t read) {
    reporter.pending().SetFilePosition(static_cast<std::int64_t>(read));
    reporter.Apply();
    return true;
  };
  std::optional<std::vector<LocalChunk>> localChunks;
  if (localFound)
    localChunks = HashLocalChunks(
        local, HashThreads(), hashed,
        [&](const std::uint8_t* bytes, const LocalChunk* chunks, std::size_t count) {
          return assembler.TakeHashed(bytes, chunks, count);
        });
  else
    localChunks.emplace();
  if (assembler.writeFailed()) {
    // As when the fetched chunks cannot be written (Apply): the whole file may fit.
    writer.DropEvents();
    writer.AbandonPlain();
    return PatchEnd::kWhole;
  }
  const auto size = static_cast<std::uint64_t>(entry.size);
  std::optional<PatchPlan> plan;
  if (localChunks) plan = PlanPatch(*index, *localChunks, size, assembler.next());
  if (!plan || !PatchPays(*plan, indexBytes.size(), size)) {
    writer.AbandonPlain();
    return PatchEnd::kWhole;
  }
  assembler.Follow(*plan);

  // The bars count what really arrives: the runs instead of the whole ".bz2".
  TransferCounters& counters = downloader.counters;
  const auto saved = static_cast<std::int64_t>(size - plan->fetchBytes);
  counters.totalBytes -= saved;
  reporter.SetStatusWithPath(resources::kMsgDownloading, entry.path);
  reporter.pending()
      .SetTotalMax(counters.totalBytes)
      .SetFilePosition(0)
      .SetFileMax(static_cast<std::int64_t>(plan->fetchBytes));
  reporter.Apply();
  const PatchEnd end = Apply(downloader, entry, *index, *plan, local, assembler);
  if (end == PatchEnd::kWhole) {
    counters.totalBytes += saved;
    reporter.pending().SetTotalMax(counters.totalBytes).SetFileMax(entry.size);
    reporter.Apply();
  }
  return end;
}

}  // namespace engine
