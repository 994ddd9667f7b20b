#include "engine/patch.h"

#include <algorithm>
#include <thread>

#include "engine/chunk_assembler.h"
#include "engine/chunk_index.h"
#include "engine/content_chunks.h"
#include "engine/disk_budget.h"
#include "engine/local_chunks.h"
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
  HttpTransfer transfer(downloader.transfer.options());
  if (!transfer.Open()) return std::nullopt;
  CappedBody receiver =
      GetCapped(transfer,
                BigFileAddress(downloader.address, entry.path, downloader.reporter) +
                    std::string(kChunkIndexSuffix),
                MaxChunkIndexBytes(entry.length));
  if (receiver.result != CURLE_OK || receiver.status != 200 ||
      Sha256Of(receiver.bytes) != *entry.chunks)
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
  downloader.reporter.pending().SetTotalMax(downloader.counters.totalBytes);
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

// The fetched bytes held at once. A fetch's answer is read whole before any of it is decoded
// and written, and the older copy's chunks are copied between fetches: a slow disk never keeps a
// connection from being read (a server drops one that is not, as nginx does after its
// send_timeout). Larger runs are fetched in parts.
constexpr std::uint64_t kFetchedBytesHeld = std::uint64_t{16} * 1024 * 1024;

// The pieces of the plan's runs that the next fetch takes, from byte `offset` of run `run` on;
// both move past them.
std::vector<RunPiece> NextPieces(const PatchPlan& plan, std::size_t& run, std::uint64_t& offset) {
  std::vector<RunPiece> pieces;
  std::uint64_t held = 0;
  while (run < plan.runs.size() && held < kFetchedBytesHeld) {
    const std::uint64_t runBytes = plan.runs[run].lastByte - plan.runs[run].firstByte + 1;
    const std::uint64_t size = std::min(runBytes - offset, kFetchedBytesHeld - held);
    pieces.push_back({run, offset, size});
    held += size;
    offset += size;
    if (offset == runBytes) {
      ++run;
      offset = 0;
    }
  }
  return pieces;
}

// Fetches and writes the rest of the file along the plan, which the assembler follows; kWhole
// when anything of it fails to check out.
PatchEnd FetchAndAssemble(const Downloader& downloader, const File& entry, const PatchPlan& plan,
                          platform::OsFile& olderCopy, ChunkAssembler& assembler) {
  StreamWriter& writer = downloader.writer;
  const std::string url = BigFileAddress(downloader.address, entry.path, downloader.reporter);
  // One connection for every fetch, as long as the server keeps it.
  HttpTransfer transfer(downloader.transfer.options());
  std::string fetched;
  std::uint64_t fileReceived = 0;
  // The sink only keeps the bytes: libcurl is waiting on it.
  const RangeSink keep = [&](std::size_t, std::uint64_t, const char* data, std::size_t size) {
    fetched.append(data, size);
    // The bars count the compressed bits that arrive, as the plan counted them.
    fileReceived += size;
    downloader.counters.receivedBytes += size;
    ReportTransferProgress(downloader.reporter, downloader.counters, fileReceived);
    return true;
  };
  AssemblyStatus status = AssemblyStatus::kGoing;
  RangeFetchEnd end =
      plan.runs.empty() || transfer.Open() ? RangeFetchEnd::kDone : RangeFetchEnd::kFailed;
  std::size_t run = 0;
  std::uint64_t offset = 0;
  while (status == AssemblyStatus::kGoing && end == RangeFetchEnd::kDone &&
         run < plan.runs.size()) {
    const std::vector<RunPiece> pieces = NextPieces(plan, run, offset);
    std::vector<ByteRange> ranges;
    for (const RunPiece& piece : pieces) {
      const std::uint64_t first = plan.runs[piece.run].firstByte + piece.offset;
      ranges.push_back({first, first + piece.size - 1});
    }
    fetched.clear();
    end = FetchRanges(transfer, url, ranges, keep, nullptr);
    // What a fetch that broke off brought is written too: the next run goes on after it.
    if (end == RangeFetchEnd::kDone || end == RangeFetchEnd::kBrokenOff)
      status = assembler.TakeFetched(pieces, fetched);
  }
  if (status == AssemblyStatus::kGoing && end == RangeFetchEnd::kBrokenOff) {
    // As a download that broke off: the run fails, and the next one goes on from the chunks
    // written.
    assembler.SavePoint();
    writer.Suspend();
    return PatchEnd::kFailed;
  }
  if (status == AssemblyStatus::kGoing && end == RangeFetchEnd::kDone)
    status = assembler.CopyRest();
  // Windows renames nothing over a file that is open.
  olderCopy.Close();
  // Chunks that all check out but make another file: an index that is not this file's. Output
  // that could not be written (a full disk, more than the entry's length) is no better: the
  // whole file may well fit, and failing here would fail every later run the same way.
  if (status != AssemblyStatus::kGoing || end != RangeFetchEnd::kDone || !writer.PlainMatches()) {
    writer.DropEvents();
    writer.AbandonPlain();
    return PatchEnd::kDownloadWhole;
  }
  return writer.FinishPlain() ? PatchEnd::kPatched : PatchEnd::kFailed;
}

}  // namespace

PatchEnd PatchBigFile(const Downloader& downloader, const File& entry) {
  if (!entry.chunks) return PatchEnd::kDownloadWhole;
  // The running program is replaced through a file of another name (".new"): it comes whole.
  if (entry.path == platform::Utf8ToUtf16(platform::ExtractFileName(platform::ExecutablePath())))
    return PatchEnd::kDownloadWhole;
  StreamWriter& writer = downloader.writer;
  // An interrupted download goes on as it began; an interrupted patch goes on as a patch.
  const std::optional<KeptOutput> found = writer.FindKeptOutputOfCurrent();
  if (found && std::holds_alternative<KeptDownload>(*found)) return PatchEnd::kDownloadWhole;
  const KeptPatch* kept = found ? &std::get<KeptPatch>(*found) : nullptr;
  const std::string target = platform::LocalPath(platform::Utf16ToUtf8(entry.path));
  platform::OsFile local;
  bool localFound = local.OpenRegularRead(writer.installFolder().PathOf(target)) == 0;
  if (!localFound && !kept) return PatchEnd::kDownloadWhole;

  std::string indexBytes;
  std::uint64_t length = 0;
  const std::optional<ChunkIndex> index = FetchIndex(downloader, entry, indexBytes, length);
  if (!index) return PatchEnd::kDownloadWhole;
  // Reading an older copy takes as long as its length, however little of it is data (a huge
  // sparse file): one far longer than the new version is not read. (The index's cap keeps
  // `length` far from overflowing here.)
  if (localFound &&
      local.RegularLength().value_or(0) > kOlderCopyLengthFactor * length + kMaxChunk) {
    local.Close();
    localFound = false;
    if (!kept) return PatchEnd::kDownloadWhole;
  }
  // Without a length the run's disk check could not count this file; the index tells what the
  // patch writes, and a patch the disk cannot hold above its reserve is not begun.
  const std::uint64_t keptOutput = kept ? kept->point.output : 0;
  if (!entry.length && !DiskHolds(writer.installFolder(), length - std::min(length, keptOutput)))
    return PatchEnd::kDownloadWhole;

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
  AssemblyStatus inOrder = AssemblyStatus::kGoing;
  if (localFound)
    localChunks = HashLocalChunks(
        local, HashThreads(), hashed,
        [&](const std::uint8_t* bytes, const LocalChunk* chunks, std::size_t count) {
          inOrder = assembler.TakeHashed(bytes, chunks, count);
          return inOrder == AssemblyStatus::kGoing;
        });
  else
    localChunks.emplace();
  if (inOrder != AssemblyStatus::kGoing) {
    // As when the fetched chunks cannot be written (FetchAndAssemble): the whole file may fit.
    writer.DropEvents();
    writer.AbandonPlain();
    return PatchEnd::kDownloadWhole;
  }
  const auto size = static_cast<std::uint64_t>(entry.size);
  std::optional<PatchPlan> plan;
  if (localChunks) plan = PlanPatch(*index, *localChunks, size, assembler.next());
  if (!plan || !PatchPays(*plan, indexBytes.size(), size)) {
    writer.AbandonPlain();
    return PatchEnd::kDownloadWhole;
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
  const std::uint64_t receivedBefore = counters.receivedBytes;
  const PatchEnd end = FetchAndAssemble(downloader, entry, *plan, local, assembler);
  if (end == PatchEnd::kDownloadWhole) {
    // The whole file comes on top of the ranges that did arrive: the bars count both.
    counters.totalBytes +=
        saved + static_cast<std::int64_t>(counters.receivedBytes - receivedBefore);
    reporter.pending().SetTotalMax(counters.totalBytes).SetFileMax(entry.size);
    reporter.Apply();
  }
  return end;
}

}  // namespace engine
