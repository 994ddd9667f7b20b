#include "engine/transfer.h"

#include <bzlib.h>

#include <algorithm>
#include <set>

#include "engine/patch.h"
#include "engine/path_text.h"
#include "engine/progress.h"
#include "engine/range_request.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace engine {
namespace {

// The transfer of the current entry failed.
StageEnd FailCurrent(const Downloader& downloader, const std::vector<File>& list) {
  const std::size_t current = downloader.writer.currentFile();
  return FailTransfer(downloader, TransferFailed{platform::Utf16ToUtf8(list[current].path)});
}

// a + b, held at the largest value instead of wrapping.
std::uint64_t SaturatedSum(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// What writing the files of `list` takes from the disk at the most, whatever the order in which
// they arrive: every file's growth over the file it replaces, plus the largest part replaced,
// which lies on the disk twice while its new version is written beside it. Entries without a
// length count nothing.
std::uint64_t DiskSpaceNeeded(const StreamWriter& writer, const std::vector<File>& list) {
  std::uint64_t growth = 0;
  std::uint64_t largestReplaced = 0;
  for (const File& entry : list) {
    if (!entry.length) continue;
    const auto length = static_cast<std::uint64_t>(*entry.length);
    const std::uint64_t old = platform::RegularFileLength(
        writer.installFolder().PathOf(platform::LocalPath(platform::Utf16ToUtf8(entry.path))));
    if (length > old) growth = SaturatedSum(growth, length - old);
    largestReplaced = std::max(largestReplaced, std::min(length, old));
  }
  return SaturatedSum(growth, largestReplaced);
}

StageEnd DownloadBigFiles(const Downloader& downloader, std::vector<File>& list) {
  StreamWriter& writer = downloader.writer;
  std::optional<std::size_t> patchTried;
  while (list[writer.currentFile()].size > kBigFileThreshold) {
    const std::size_t before = writer.currentFile();
    if (patchTried != before) {
      patchTried = before;
      const PatchEnd patched = PatchBigFile(downloader, list[before]);
      writer.ReportEvents();
      if (patched == PatchEnd::kFailed) return FailCurrent(downloader, list);
      if (patched == PatchEnd::kPatched) continue;
    }
    HttpTransfer transfer(downloader.transfer.options());
    if (!transfer.Open()) return FailCurrent(downloader, list);
    transfer.Prepare(BigFileAddress(downloader.address, list[before].path, downloader.reporter),
                     WriteDownloadedData, &writer, writer.guard());
    // Output an interrupted run kept is taken up with a request for the rest.
    RangeAnswer answer;
    CurlSlist rangeHeader;
    if (const std::optional<std::uint64_t> from = writer.ExpectBigFile()) {
      rangeHeader.reset(curl_slist_append(nullptr, RangeHeaderFrom(*from).c_str()));
      PLATFORM_CHECK(rangeHeader != nullptr, "DownloaderThread");
      curl_easy_setopt(transfer.handle(), CURLOPT_HTTPHEADER, rangeHeader.get());
      curl_easy_setopt(transfer.handle(), CURLOPT_HEADERFUNCTION, ReadRangeHeader);
      curl_easy_setopt(transfer.handle(), CURLOPT_HEADERDATA, &answer);
      writer.ExpectRangeAnswer(answer);
    }
    const CURLcode result = transfer.Perform();
    transfer.Close();
    // A server that does not answer the rest as asked gets a plain request for the whole file.
    const bool rangeRefused = result != CURLE_OK && writer.RangeRefused();
    const bool written = writer.FinishBody(result == CURLE_OK);
    writer.ReportEvents();
    if (rangeRefused) continue;
    // A body that ends before its stream does cannot be continued by this run; a later run
    // takes it up from the last block written.
    if (result != CURLE_OK || !written || writer.currentFile() == before) {
      writer.Suspend();
      return FailCurrent(downloader, list);
    }
  }
  return StageEnd::kDone;
}

StageEnd DownloadBatches(const Downloader& downloader, std::vector<File>& list) {
  StreamWriter& writer = downloader.writer;
  HttpTransfer& transfer = downloader.transfer;
  transfer.Prepare(downloader.address + "download.php", WriteDownloadedData, &writer,
                   writer.guard());
  curl_easy_setopt(transfer.handle(), CURLOPT_POST, 1L);

  std::u16string retriedPath;
  std::uint32_t sum = 0;
  std::string listText;
  const std::size_t endIndex = list.size() - 1;
  std::size_t i = writer.currentFile();
  while (i < endIndex) {
    sum += static_cast<std::uint32_t>(list[i].size);
    listText += BoundedUtf8(list[i].path, downloader.reporter) + ".bz2*";
    if (sum <= kBatchLimit && i + 1 != endIndex) {
      ++i;
      continue;
    }
    listText.pop_back();
    const std::string body = "files=" + EscapeUrl(CompressFileList(listText));
    curl_easy_setopt(transfer.handle(), CURLOPT_POSTFIELDS, body.c_str());
    const CURLcode result = transfer.Perform();
    writer.ReportEvents();
    sum = 0;
    listText.clear();

    if (result == CURLE_OK) {
      // Every stream of the batch must have arrived; a shorter body is a failed transfer.
      if (writer.currentFile() <= i) return FailCurrent(downloader, list);
      ++i;
      continue;
    }
    const File& current = list[writer.currentFile()];
    if (writer.ServerReplied() && current.path != retriedPath) {
      retriedPath = current.path;
      i = writer.currentFile();
      continue;
    }
    return FailTransfer(downloader, BatchFailed{writer.serverReply()});
  }
  return StageEnd::kDone;
}

}  // namespace

StageEnd FailTransfer(const Downloader& downloader, const Event& failure) {
  downloader.writer.ReportEvents();
  downloader.writer.Discard();
  downloader.reporter.ReportFailure(failure);
  return StageEnd::kFailed;
}

StageEnd CheckDiskSpace(const Downloader& downloader, const std::vector<File>& list) {
  const std::uint64_t needed = DiskSpaceNeeded(downloader.writer, list);
  if (needed == 0) return StageEnd::kDone;
  const std::optional<std::uint64_t> free =
      platform::FreeDiskSpace(downloader.writer.installFolder().path());
  if (!free || *free >= needed) return StageEnd::kDone;
  downloader.reporter.ReportFailure(DiskTooSmall{needed, *free});
  return StageEnd::kFailed;
}

std::string BigFileAddress(const std::string& address, const std::u16string& path,
                           EventSink& events) {
  std::string url = address + EscapeUrl(platform::LocalPath(BoundedUtf8(path, events)) + ".bz2");
  for (std::size_t at = url.find("%2F"); at != std::string::npos; at = url.find("%2F", at))
    url.replace(at, 3, "/");
  return url;
}

std::string CompressFileList(std::string_view text) {
  const auto sourceLen = static_cast<unsigned>(text.size());
  unsigned destLen = static_cast<unsigned>(sourceLen * 1.01 + 1) + 600;
  std::string dest(destLen, '\0');
  if (BZ2_bzBuffToBuffCompress(dest.data(), &destLen, const_cast<char*>(text.data()), sourceLen, 9,
                               0, 0) != BZ_OK)
    platform::ThrowAssertion(
        "BZ2_bzBuffToBuffCompress(dest.c_str(), &destLen, source, sourceLen, blockSize100k, "
        "verbosity, workFactor) == BZ_OK",
        "DownloaderThread");
  dest.resize(destLen);
  return dest;
}

StageEnd CreateFolders(const InstallFolder& installFolder, const std::vector<File>& list,
                       EventSink& events) {
  std::set<std::u16string> folders;
  for (const File& entry : list) {
    const std::size_t last = entry.path.rfind(u'\\');
    if (last == std::u16string::npos) continue;
    for (std::size_t at = entry.path.find(u'\\'); at <= last; at = entry.path.find(u'\\', at + 1))
      folders.insert(entry.path.substr(0, at));
  }
  // Ascending order puts every folder after its parents.
  for (const std::u16string& folder : folders) {
    const std::string local = platform::LocalPath(platform::Utf16ToUtf8(folder));
    if (int error = installFolder.folder().CreateFolders(local); error != 0) {
      if (platform::IsLinkRefusal(error))
        events.Report(InvalidPath{error, folder});
      else
        events.Report(FolderNotCreated{error, folder});
      return StageEnd::kFailed;
    }
  }
  return StageEnd::kDone;
}

StageEnd DownloadFiles(const Downloader& downloader, const std::string& gamePath,
                       std::vector<File>& list) {
  Reporter& reporter = downloader.reporter;
  StreamWriter& writer = downloader.writer;
  // Not even a folder is made for an update the disk cannot hold.
  if (CheckDiskSpace(downloader, list) == StageEnd::kFailed) return StageEnd::kFailed;
  const InstallFolder& installFolder = writer.installFolder();
  if (CreateFolders(installFolder, list, reporter) == StageEnd::kFailed) {
    reporter.SetStatus(resources::kMsgCouldNotUpdate);
    reporter.Apply();
    return StageEnd::kFailed;
  }
  if (list.empty()) {
    reporter.SetStatus(resources::kMsgAllUpToDate);
    reporter.Apply();
    return StageEnd::kDone;
  }
  const std::string gameFolder = platform::ExtractFileDir(platform::LocalPath(gamePath));
  if (installFolder.folder().CreateFolders(gameFolder) != 0)
    reporter.Report(GameFolderNotCreated{});
  reporter.SetTaskbarState(TaskbarState::kNormal);

  writer.Begin(list, 0);
  TransferCounters& counters = downloader.counters;
  reporter.pending().SetTotalPosition(0).SetTotalMax(counters.totalBytes);
  reporter.Apply();
  counters.Restart();

  if (DownloadBigFiles(downloader, list) == StageEnd::kFailed ||
      DownloadBatches(downloader, list) == StageEnd::kFailed)
    return StageEnd::kFailed;
  if (writer.mismatchSeen()) {
    // The HashMismatch events have named the files; their old content is untouched.
    reporter.SetStatus(resources::kMsgCouldNotUpdate);
    reporter.Apply();
    return StageEnd::kFailed;
  }
  reporter.SetStatus(resources::kMsgDownloadComplete);
  reporter.Apply();
  return StageEnd::kDone;
}

}  // namespace engine
