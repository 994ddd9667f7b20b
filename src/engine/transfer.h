#pragma once
// The download stage: every file the verification left in the list is fetched, big files by
// one request each, the others in batched requests to "download.php".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/events.h"
#include "engine/file_record.h"
#include "engine/http_transfer.h"
#include "engine/reporter.h"
#include "engine/stream_writer.h"
#include "engine/transfer_counters.h"

namespace engine {

// Files whose compressed form is above this size are fetched one request each.
inline constexpr std::int64_t kBigFileThreshold = std::int64_t{9} * 1'048'576;
// A batch is closed once the sizes of its entries add up to more than this.
inline constexpr std::uint32_t kBatchLimit = 18 * 1'048'576;

// What the download stages work with; the worker owns every piece.
struct Downloader {
  HttpTransfer& transfer;  // the run's handle: batches and the self-update
  StreamWriter& writer;
  Reporter& reporter;
  TransferCounters& counters;  // totalBytes: what the list will transfer
  const std::string& address;  // the server's base address, ending with "/"
  // The key this run's manifest was verified with (raw bytes); nothing when it was read
  // unsigned.
  const std::optional<std::string>& publicKey;
};

// Done when nothing had to be fetched or everything arrived with the right digest; failed
// after the failure has been reported (status message 3), before anything is written when the
// disk cannot hold the files (CheckDiskSpace). `gamePath` is the game program's path, whose
// folder is made to exist.
StageEnd DownloadFiles(const Downloader& downloader, const std::string& gamePath,
                       std::vector<File>& list);

// A transfer failed: reports what the writer recorded, drops the file under way (its target
// stays as it was), reports `failure` and sets the status line to message 3.
StageEnd FailTransfer(const Downloader& downloader, const Event& failure);

// Before anything of `list` is written: done when the install folder's disk holds what writing
// its files takes at the most, or cannot tell. Otherwise reports DiskTooSmall and sets the
// status line to message 3. Only entries with a length count; the writer keeps a reserve for
// the others.
StageEnd CheckDiskSpace(const Downloader& downloader, const std::vector<File>& list);

// Creates below the install folder every folder the entries' paths need ("\" separates
// folders). Failed after reporting the folder that could not be created (FolderNotCreated, or
// InvalidPath when a link is on its way).
StageEnd CreateFolders(const InstallFolder& installFolder, const std::vector<File>& list,
                       EventSink& events);

// The text compressed into one bzip2 stream (block size 9).
[[nodiscard]] std::string CompressFileList(std::string_view text);

// address + the path with "/" separators, percent-encoded, + ".bz2"; "%2F" is kept as "/". A
// path cut to the converter's limit is reported to `events`.
[[nodiscard]] std::string BigFileAddress(const std::string& address, const std::u16string& path,
                                         EventSink& events);

}  // namespace engine
