#pragma once
// The writer of every file transfer: a response body is a sequence of bzip2 streams, one per
// entry of the download list from the current entry on. Each stream is decompressed, hashed
// and written while it arrives; at its end the digest is compared, the file is put in place,
// and the next entry's file is opened. Worker thread.
//
// What goes wrong while a body arrives is recorded, not shown: the writer runs inside libcurl's
// callback, which must never wait for a player. The stage reports the recorded events
// (ReportEvents) once the transfer has returned, in the order they happened.
//
// No stream may expand without bound. A stream that takes more of the body than its entry's
// size (the length of the compressed form) fails its file; so does output beyond the entry's
// length, where the manifest gives one, refused before it is written. Output of a file without
// a length stops where it would leave less than kDiskReserve free on the install folder's disk.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/callback_guard.h"
#include "engine/chunk_index.h"
#include "engine/content_digest.h"
#include "engine/disk_budget.h"
#include "engine/file_record.h"
#include "engine/install_folder.h"
#include "engine/output_file.h"
#include "engine/range_request.h"
#include "engine/reporter.h"
#include "engine/resume_journal.h"
#include "engine/stream_decoder.h"
#include "engine/temporary_files.h"
#include "engine/transfer_counters.h"

namespace engine {

class StreamWriter {
 public:
  // Files are written below `folder`; progress goes to `reporter` and `counters`.
  StreamWriter(Reporter& reporter, TransferCounters& counters, const InstallFolder& folder);

  // The names the run's manifest lists (temporary_files.h): kept output is never looked for
  // among them.
  void SetListedNames(ListedNames listed) { listed_ = std::move(listed); }
  // The bodies that follow carry the streams of `list` (closed by its end entry) from entry
  // `first` on. The list must outlive the transfers.
  void Begin(std::vector<File>& list, std::size_t first);
  // The next body is one big file's: its blocks may decode on several threads.
  void ExpectBlocks();
  // The next body is the current entry's, a big file. Where an interrupted run kept output for
  // it (resume_journal.h) that still checks out (journal, length, rehash), that output is taken
  // up: the answer is the stream's byte from which the request must ask for the rest, and
  // ExpectRangeAnswer must follow. Otherwise as ExpectBlocks, and nothing.
  [[nodiscard]] std::optional<std::uint64_t> ExpectBigFile();
  // The request for the rest is under way; `answer` (filled by its header callback) is read at
  // the first chunk. The rest from the asked byte goes on with the kept output; a whole file
  // (200) replaces it; anything else is refused quietly (RangeRefused) with the kept output
  // dropped, so that a plain request can follow.
  void ExpectRangeAnswer(const RangeAnswer& answer) { resume_.Expect(answer); }
  [[nodiscard]] bool RangeRefused() const { return resume_.refused(); }
  // The big file's transfer broke off: its output stays for a later run when it has a journal.
  void Suspend() { output_.Suspend(); }
  // After a big file's body: when it completed, writes the rest of its stream and handles its
  // end as the last chunk would; when it broke off, writes what its whole blocks hold, so that
  // a later run can take it up from there. False when that failed (as a refused chunk).
  [[nodiscard]] bool FinishBody(bool completed);
  // Drops the file under way; its target stays as it was.
  void Discard() { output_.Discard(); }

  // A patch of the current entry, a big file (patch.h): its output comes as plain bytes, not as
  // a stream. BeginPlain opens the file (false after recording why it cannot be), WritePlain
  // hashes and writes (false after recording a refusal or write failure: the file is then
  // dropped), PlainMatches tells whether the output so far is the current entry's content,
  // FinishPlain ends the file as a stream end
  // does, and AbandonPlain drops it for a whole download to follow.
  [[nodiscard]] bool BeginPlain();
  [[nodiscard]] bool WritePlain(const char* data, std::size_t size) {
    return HashAndWrite(data, size);
  }
  [[nodiscard]] bool PlainMatches() const;
  [[nodiscard]] bool FinishPlain() { return FinishStream(); }
  void AbandonPlain() { output_.Discard(); }
  // Output an interrupted run kept for the current entry, of a download or of a patch.
  [[nodiscard]] std::optional<KeptOutput> FindKeptOutputOfCurrent() const;
  // Takes up an interrupted patch's output in place of BeginPlain: the whole chunks of `chunks`
  // it begins with, each checked against its digest, are kept and the rest cut off. The number
  // of chunks kept; 0 when none (nothing is open then, and the kept output is gone).
  [[nodiscard]] std::size_t TakeUpPatch(const KeptPatch& kept,
                                        const std::vector<IndexedChunk>& chunks);
  // The output is whole chunks, and the next one's blocks start at `nextBit`: the journal
  // records it for a later patch.
  void SavePatchPoint(std::uint64_t nextBit, char level);

  // Takes one chunk of the body: the chunk's byte count to go on, 0 to abort the transfer
  // (after recording why, except for a body that is not bzip2 data: see ServerReplied).
  [[nodiscard]] std::size_t Write(const char* data, std::size_t size);

  // The position in the list of the entry whose data comes next.
  [[nodiscard]] std::size_t currentFile() const { return current_; }
  // The last stream ended with its entry's digest.
  [[nodiscard]] bool digestMatched() const { return digestMatched_; }
  // Some stream since Begin ended with another digest (its HashMismatch has been recorded).
  [[nodiscard]] bool mismatchSeen() const { return mismatchSeen_; }
  // The last body was refused because it was not bzip2 data; serverReply() holds its chunk.
  [[nodiscard]] bool ServerReplied() const { return serverReplied_; }
  [[nodiscard]] const std::string& serverReply() const { return serverReply_; }
  [[nodiscard]] const InstallFolder& installFolder() const { return folder_; }

  [[nodiscard]] CallbackGuard& guard() { return guard_; }

  // Reports to the reporter what was recorded since the last call, in order.
  void ReportEvents();
  // Forgets what was recorded since the last report: a patch that gives way to the whole
  // download has nothing to tell.
  void DropEvents() { (void)events_.Take(); }

 private:
  [[nodiscard]] bool OpenFirstFile();
  // Opens the entry's temporary and starts its stream; false, after recording why, when that
  // fails.
  [[nodiscard]] bool OpenOutput(const File& entry);
  void ShowFirstFileOpened(const File& entry);
  // Takes up the kept output of the current entry; false (nothing open) when it does not check out.
  [[nodiscard]] bool TakeUpKeptOutput(const KeptDownload& kept);
  // Bars and size text while kept output is rehashed: `hashed` of its `length` bytes, which
  // stand for `keptBytes` of the compressed stream.
  void ShowRehashProgress(std::uint64_t hashed, std::uint64_t length, std::uint64_t keptBytes);
  // At each chunk: the first chunk of an answer to a request for the rest settles it; false to
  // refuse the body.
  [[nodiscard]] bool SettleRangeAnswer();
  // A block of a big file's stream was written: its journal records the point after it.
  void SaveResumePoint(const ParallelBzip2::BlockEnd& end);
  void StartStream();
  void ShowFileOpened(const File& entry);
  [[nodiscard]] bool HashAndWrite(const char* data, std::size_t size);
  // How much more of the body the current entry's size lets its stream take.
  [[nodiscard]] std::size_t InputAllowance() const;
  // The current stream went on past its entry's size: recorded, file dropped; 0 for the
  // transfer.
  [[nodiscard]] std::size_t RefuseStreamBeyondSize();
  [[nodiscard]] bool FinishStream();
  // Handles a decoder result other than kMore; false when the transfer must stop.
  [[nodiscard]] bool Settle(StreamDecoder::Status status, std::string_view chunk);

  Reporter& reporter_;
  TransferCounters& counters_;
  const InstallFolder& folder_;
  ListedNames listed_;
  std::vector<File>* list_ = nullptr;
  std::size_t current_ = 0;
  // The file of the first entry has been opened since Begin.
  bool opened_ = false;
  OutputFile output_;
  StreamDecoder decoder_;
  // The current entry's digest (SHA-256 where it has one, MD5 otherwise).
  ContentDigest digest_;
  // Output of the current stream written so far.
  std::uint64_t streamOutput_ = 0;
  // What files of unknown length may still write.
  DiskBudget diskBudget_;
  // A taken-up big file's request for the rest; its kept bytes count as received.
  RangeResume resume_;
  bool digestMatched_ = false;
  bool mismatchSeen_ = false;
  bool serverReplied_ = false;
  std::string serverReply_;
  CallbackGuard guard_;
  EventList events_;
  // Hashes and writes what the decoder hands out; made once, not per chunk.
  const StreamDecoder::Sink sink_;
};

// libcurl's write callback for file bodies; `context` is the StreamWriter.
std::size_t WriteDownloadedData(char* data, std::size_t size, std::size_t count, void* context);

}  // namespace engine
