#include "engine/stream_writer.h"

#include <algorithm>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "engine/progress.h"
#include "platform/disk_space.h"
#include "platform/exception.h"
#include "platform/process.h"
#include "platform/text.h"

namespace engine {
namespace {

constexpr const char* kUnit = "DownloaderThread";
// Kept output is rehashed in steps of this size, the progress shown after each.
constexpr std::size_t kRehashStep = 1 << 20;

unsigned BlockDecoderThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

}  // namespace

StreamWriter::StreamWriter(Reporter& reporter, TransferCounters& counters,
                           const InstallFolder& folder)
    : reporter_(reporter),
      counters_(counters),
      folder_(folder),
      diskBudget_(folder.path()),
      sink_([this](const char* bytes, std::size_t count) { return HashAndWrite(bytes, count); }) {
  decoder_.OnBlockEnd([this](const ParallelBzip2::BlockEnd& end) {
    SaveResumePoint(end);
    return true;
  });
}

void StreamWriter::Begin(std::vector<File>& list, std::size_t first) {
  output_.Discard();
  list_ = &list;
  current_ = first;
  opened_ = false;
  diskBudget_.Restart();
  digestMatched_ = false;
  mismatchSeen_ = false;
}

void StreamWriter::ExpectBlocks() {
  decoder_.ExpectBlocks(BlockDecoderThreads());
}

void StreamWriter::StartStream() {
  if (!digest_.Init((*list_)[current_])) platform::ThrowAssertion("MD5_Init(&c) == 1", kUnit);
  decoder_.Start();
  streamOutput_ = 0;
}

void StreamWriter::ShowFileOpened(const File& entry) {
  reporter_.SetStatusWithPath(resources::kMsgDownloading, entry.path);
  reporter_.pending().SetFilePosition(0).SetFileMax(entry.size);
}

bool StreamWriter::OpenFirstFile() {
  const File& entry = (*list_)[current_];
  // The running program cannot be replaced under itself: its new version gets ".new".
  std::string target = platform::LocalPath(platform::Utf16ToUtf8(entry.path));
  const std::u16string ownName =
      platform::Utf8ToUtf16(platform::ExtractFileName(platform::ExecutablePath()));
  if (entry.path == ownName) target += ".new";
  if (int error = output_.Open(folder_.folder(), target); error != 0) {
    if (platform::IsLinkRefusal(error))
      events_.Report(InvalidPath{error, entry.path});
    else
      events_.Report(FileInUse{error});
    return false;
  }
  opened_ = true;
  StartStream();
  ShowFirstFileOpened(entry);
  return true;
}

void StreamWriter::ShowFirstFileOpened(const File& entry) {
  reporter_.pending().SetDownloadVisible(true).SetSpeedVisible(true);
  ShowFileOpened(entry);
  reporter_.pending().SetSpeedText("");
  counters_.sampleBytes = counters_.receivedBytes;
  reporter_.Apply();
}

std::optional<std::uint64_t> StreamWriter::ExpectBigFile() {
  resume_.Reset();
  const File& entry = (*list_)[current_];
  const std::string target = platform::LocalPath(platform::Utf16ToUtf8(entry.path));
  const std::optional<KeptOutput> found = FindKeptOutputOfCurrent();
  const KeptDownload* kept = found ? std::get_if<KeptDownload>(&*found) : nullptr;
  if (found && !kept) {
    // An interrupted patch's output cannot go on as a stream (patch.h): the download starts
    // afresh, and the names go (never what they lead to).
    platform::Folder folder;
    if (folder_.folder().OpenFolder(platform::ExtractFileDir(target), folder) == 0) {
      folder.Delete(JournalOf(*found));
      folder.Delete(TemporaryOf(*found));
    }
  }
  if (kept && TakeUpKeptOutput(*kept)) {
    decoder_.ResumeBlocks(BlockDecoderThreads(), kept->point.blockEnd);
    resume_.Keep(kept->point.blockEnd.bit / 8);
    // The kept output counts as received: the bars stand where the file stands.
    counters_.receivedBytes += resume_.keptBytes();
    counters_.sampleBytes += resume_.keptBytes();
    if (!opened_) {
      opened_ = true;
      ShowFirstFileOpened(entry);
    }
    return resume_.keptBytes();
  }
  // The empty temporary opened at the last stream end was dropped for the kept one.
  if (opened_ && !output_.IsOpen()) {
    if (output_.Open(folder_.folder(), target) != 0) opened_ = false;  // tried again at the chunk
    StartStream();
  }
  ExpectBlocks();
  return std::nullopt;
}

bool StreamWriter::BeginPlain() {
  resume_.Reset();
  if (!opened_) return OpenFirstFile();
  if (!output_.IsOpen()) return OpenOutput((*list_)[current_]);
  StartStream();
  return true;
}

bool StreamWriter::PlainMatches() const {
  return digest_.PeekMatches((*list_)[current_]);
}

std::optional<KeptOutput> StreamWriter::FindKeptOutputOfCurrent() const {
  const File& entry = (*list_)[current_];
  const std::string target = platform::LocalPath(platform::Utf16ToUtf8(entry.path));
  const std::string folderName = platform::ExtractFileDir(target);
  platform::Folder folder;
  if (folder_.folder().OpenFolder(folderName, folder) != 0) return std::nullopt;
  static const std::set<std::string> kNone;
  const auto listed = listed_.find(folderName);
  return FindKeptOutput(folder, platform::ExtractFileName(target), entry,
                        listed == listed_.end() ? kNone : listed->second);
}

std::size_t StreamWriter::TakeUpPatch(const KeptPatch& kept,
                                      const std::vector<IndexedChunk>& chunks) {
  const File& entry = (*list_)[current_];
  const std::string target = platform::LocalPath(platform::Utf16ToUtf8(entry.path));
  if (output_.Reopen(folder_.folder(), target, kept.temporary, kept.journal) != 0) {
    output_.Discard();
    return 0;
  }
  StartStream();
  // The index's digests prove the kept chunks; the journal only says how far to look.
  std::string buffer;
  std::size_t count = 0;
  for (; count < chunks.size() && streamOutput_ + chunks[count].length <= kept.point.output;
       ++count) {
    buffer.resize(chunks[count].length);
    if (output_.ReadAt(streamOutput_, buffer.data(), buffer.size()) != 0 ||
        Sha256Of(buffer) != chunks[count].sha256)
      break;
    if (!digest_.Update(buffer.data(), buffer.size()))
      platform::ThrowAssertion("MD5_Update", kUnit);
    streamOutput_ += buffer.size();
  }
  if (count == 0 || output_.Truncate(streamOutput_) != 0) {
    output_.Discard();
    StartStream();
    return 0;
  }
  if (!opened_) {
    opened_ = true;
    ShowFirstFileOpened(entry);
  }
  return count;
}

void StreamWriter::SavePatchPoint(std::uint64_t nextBit, char level) {
  const File& entry = (*list_)[current_];
  PatchPoint point{entry.hash, entry.size, nextBit, streamOutput_, level, {}};
  if (!digest_.PeekCheck(point.outputDigest)) return;
  // A journal that cannot be written only costs the resume.
  (void)output_.SaveJournal(EncodeJournal(point));
}

bool StreamWriter::TakeUpKeptOutput(const KeptDownload& kept) {
  const File& entry = (*list_)[current_];
  const std::string target = platform::LocalPath(platform::Utf16ToUtf8(entry.path));
  if (output_.Reopen(folder_.folder(), target, kept.temporary, kept.journal) != 0) {
    output_.Discard();
    return false;
  }
  StartStream();
  const std::uint64_t length = kept.point.blockEnd.output;
  // A big file's kept output can take a while to rehash: the bars climb to where the file
  // stands meanwhile, as if its kept part arrived.
  reporter_.SetStatusWithPath(resources::kMsgChecking, entry.path);
  reporter_.pending().SetDownloadVisible(true).SetFileMax(entry.size);
  ShowRehashProgress(0, length, kept.point.blockEnd.bit / 8);
  std::vector<char> buffer(kRehashStep);
  for (std::uint64_t at = 0; at < length;) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - at));
    if (output_.ReadAt(at, buffer.data(), size) != 0) break;
    if (!digest_.Update(buffer.data(), size)) platform::ThrowAssertion("MD5_Update", kUnit);
    at += size;
    streamOutput_ = at;
    ShowRehashProgress(at, length, kept.point.blockEnd.bit / 8);
  }
  Md5Digest digest;
  const bool intact = streamOutput_ == length && digest_.PeekCheck(digest) &&
                      digest == kept.point.outputDigest && output_.Truncate(length) == 0;
  // The status line goes back to the download; a file not opened yet shows it when it opens.
  if (opened_) {
    ShowFileOpened(entry);
    reporter_.Apply();
  }
  if (!intact) {
    output_.Discard();
    StartStream();
  }
  return intact;
}

void StreamWriter::ShowRehashProgress(std::uint64_t hashed, std::uint64_t length,
                                      std::uint64_t keptBytes) {
  // The compressed bytes that the output hashed so far stands for, in proportion.
  const auto share = static_cast<std::uint64_t>(length == 0 ? keptBytes
                                                            : static_cast<double>(keptBytes) *
                                                                  static_cast<double>(hashed) /
                                                                  static_cast<double>(length));
  const std::uint64_t total = counters_.receivedBytes + share;
  reporter_.pending()
      .SetFilePosition(static_cast<std::int64_t>(share))
      .SetTotalPosition(static_cast<std::int64_t>(total))
      .SetDownloadText(FormatDownloadText(total, counters_.totalBytes));
  reporter_.Apply();
}

bool StreamWriter::SettleRangeAnswer() {
  const std::uint64_t kept = resume_.keptBytes();
  const RangeResume::Verdict verdict = resume_.Settle();
  if (verdict == RangeResume::Verdict::kNone || verdict == RangeResume::Verdict::kRest) return true;
  output_.Discard();
  counters_.receivedBytes -= kept;
  counters_.sampleBytes -= kept;
  if (verdict == RangeResume::Verdict::kRefused) return false;
  // The server sent the whole file: it is written afresh from this body.
  if (!OpenOutput((*list_)[current_])) return false;
  ExpectBlocks();
  return true;
}

bool StreamWriter::OpenOutput(const File& entry) {
  const std::string target = platform::LocalPath(platform::Utf16ToUtf8(entry.path));
  if (int error = output_.Open(folder_.folder(), target); error != 0) {
    if (platform::IsLinkRefusal(error))
      events_.Report(InvalidPath{error, entry.path});
    else
      events_.Report(FileNotOpened{error, entry.path});
    return false;
  }
  StartStream();
  return true;
}

void StreamWriter::SaveResumePoint(const ParallelBzip2::BlockEnd& end) {
  const File& entry = (*list_)[current_];
  DownloadPoint point{entry.hash, entry.size, end, {}};
  // The output the point vouches for is what was written; anything else cannot be taken up.
  if (end.output != streamOutput_ || !digest_.PeekCheck(point.outputDigest)) return;
  // A journal that cannot be written only costs the resume.
  (void)output_.SaveJournal(EncodeJournal(point));
}

bool StreamWriter::HashAndWrite(const char* data, std::size_t size) {
  const File& entry = (*list_)[current_];
  if (entry.length && streamOutput_ + size > static_cast<std::uint64_t>(*entry.length)) {
    events_.Report(DataBeyondLength{entry.path, *entry.length});
    output_.Discard();
    return false;
  }
  // As the disk would answer when full, before the disk is full.
  if (!entry.length && !diskBudget_.Allows(size)) {
    events_.Report(DiskReserveReached{size});
    output_.Discard();
    return false;
  }
  if (!digest_.Update(data, size))
    platform::ThrowAssertion("MD5_Update(&c, buffer, sizeof(buffer) - strm.avail_out) == 1", kUnit);
  std::size_t written = 0;
  const int error = output_.Write(data, size, written);
  streamOutput_ += written;
  diskBudget_.Spend(written);
  if (error != 0) {
    events_.Report(WriteFailed{error, written, size});
    output_.Discard();
    return false;
  }
  return true;
}

std::size_t StreamWriter::InputAllowance() const {
  const File& entry = (*list_)[current_];
  // The end entry has no stream, and a self element may give no size.
  if (entry.size <= 0) return std::numeric_limits<std::size_t>::max();
  const std::uint64_t taken = decoder_.consumed();
  const auto size = static_cast<std::uint64_t>(entry.size);
  if (taken >= size) return 0;
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(size - taken, std::numeric_limits<std::size_t>::max()));
}

std::size_t StreamWriter::RefuseStreamBeyondSize() {
  const File& entry = (*list_)[current_];
  output_.Discard();
  decoder_.Stop();
  events_.Report(CompressedDataBeyondSize{entry.path, entry.size});
  return 0;
}

bool StreamWriter::FinishStream() {
  std::vector<File>& list = *list_;
  const File& entry = list[current_];
  digestMatched_ = digest_.FinalMatches(entry);
  decoder_.Stop();
  if (digestMatched_) {
    if (int error = output_.Commit(); error != 0) {
      // A file another program holds open (Windows) gets the in-use message, as the game
      // program does; any other failure names the file.
      if (platform::IsFileInUse(error))
        events_.Report(FileInUse{error});
      else
        events_.Report(FileNotReplaced{error, folder_.PathOf(output_.target())});
      return false;
    }
  } else {
    // The old file stays as it was; the stage will end as failed.
    output_.Discard();
    mismatchSeen_ = true;
    events_.Report(HashMismatch{entry.path});
  }

  do {
    ++current_;
  } while (list[current_].size == 0 && !list[current_].path.empty());
  const File& next = list[current_];
  if (next.size == 0) return true;  // the end entry: nothing more to open

  if (!OpenOutput(next)) return false;
  ShowFileOpened(next);
  return true;
}

bool StreamWriter::Settle(StreamDecoder::Status status, std::string_view chunk) {
  switch (status) {
    case StreamDecoder::Status::kMore:
      return true;
    case StreamDecoder::Status::kEnd:
      return FinishStream();
    case StreamDecoder::Status::kStopped:
      return false;  // the write failure has been recorded
    case StreamDecoder::Status::kTruncated:
      // Like a body that ends inside its stream: the entry stays current, the stage fails.
      output_.Discard();
      return false;
    case StreamDecoder::Status::kNotBzip2:
    case StreamDecoder::Status::kError:
      break;
  }
  output_.Discard();
  decoder_.Stop();
  events_.Report(DecodeFailed{decoder_.error(), std::string(chunk)});
  return false;
}

std::size_t StreamWriter::Write(const char* data, std::size_t size) {
  serverReplied_ = false;
  if (!SettleRangeAnswer()) return 0;
  if (!opened_ && !OpenFirstFile()) return 0;
  std::string_view rest(data, size);
  for (;;) {
    const StreamDecoder::Step step = decoder_.Decode(rest.substr(0, InputAllowance()), sink_);
    if (step.status == StreamDecoder::Status::kNotBzip2) {
      // A message from the server. The entry stays current, so that a second request
      // continues with it.
      serverReplied_ = true;
      serverReply_.assign(data, size);
      counters_.receivedBytes += size - rest.size() + step.consumed;
      return 0;
    }
    rest.remove_prefix(step.consumed);
    if (!Settle(step.status, std::string_view(data, size))) return 0;
    if (step.status == StreamDecoder::Status::kMore) {
      // The decoder took all it was given: what is left lies beyond the entry's size.
      if (!rest.empty()) return RefuseStreamBeyondSize();
      break;
    }
    if (rest.empty()) break;
  }
  counters_.receivedBytes += size;
  ReportTransferProgress(reporter_, counters_, decoder_.consumed());
  return size;
}

void StreamWriter::ReportEvents() {
  for (const Event& event : events_.Take()) reporter_.Report(event);
}

bool StreamWriter::FinishBody(bool completed) {
  resume_.EndBody();  // the answer lived for that body's request only
  // A file the writer refused is closed: nothing more goes to it.
  if (!completed && output_.IsOpen() &&
      decoder_.TakeWholeBlocks(sink_) == StreamDecoder::Status::kStopped)
    return false;
  return Settle(decoder_.FinishBody(completed, sink_), {});
}

std::size_t WriteDownloadedData(char* data, std::size_t size, std::size_t count, void* context) {
  auto& writer = *static_cast<StreamWriter*>(context);
  return writer.guard().Run([&] { return writer.Write(data, size * count); });
}

}  // namespace engine
