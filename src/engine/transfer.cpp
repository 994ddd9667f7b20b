#include "engine/transfer.h"

#include <bzlib.h>

#include <algorithm>
#include <initializer_list>
#include <set>

#include "engine/path_text.h"
#include "engine/progress.h"
#include "engine/range_request.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/text.h"

namespace engine {
namespace {

bool Fail(const Downloader& downloader, const std::string& text) {
  FailTransfer(downloader, text);
  return false;
}

std::string CurrentPath(const StreamWriter& writer, const std::vector<File>& list) {
  return platform::Utf16ToUtf8(list[writer.currentFile()].path);
}

// "Missing <name>.bz2" becomes the bare name.
std::string ShortenedReply(const std::string& reply) {
  if (reply.compare(0, 7, "Missing") != 0) return reply;
  if (reply.size() <= 12) return std::string();
  return reply.substr(8, reply.size() - 12);
}

// `text` with each "%s" replaced by the next of `values`.
std::string FillPlaceholders(std::string text, std::initializer_list<std::string> values) {
  std::size_t at = 0;
  for (const std::string& value : values) {
    at = text.find("%s", at);
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
    at += value.size();
  }
  return text;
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

bool DownloadBigFiles(const Downloader& downloader, std::vector<File>& list) {
  StreamWriter& writer = downloader.writer;
  while (list[writer.currentFile()].size > kBigFileThreshold) {
    const std::size_t before = writer.currentFile();
    HttpTransfer transfer(downloader.transfer.options());
    if (!transfer.Open()) return Fail(downloader, CurrentPath(writer, list));
    transfer.Prepare(BigFileAddress(downloader.address, list[before].path), WriteDownloadedData,
                     &writer, writer.guard());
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
    if (result != CURLE_OK && writer.RangeRefused()) {
      (void)writer.FinishBody(false);
      continue;
    }
    const bool written = writer.FinishBody(result == CURLE_OK);
    // A body that ends before its stream does cannot be continued by this run; a later run
    // takes it up from the last block written.
    if (result != CURLE_OK || !written || writer.currentFile() == before) {
      writer.Suspend();
      return Fail(downloader, CurrentPath(writer, list));
    }
  }
  return true;
}

bool DownloadBatches(const Downloader& downloader, std::vector<File>& list) {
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
    listText += WideToUtf8(list[i].path) + ".bz2*";
    if (sum <= kBatchLimit && i + 1 != endIndex) {
      ++i;
      continue;
    }
    listText.pop_back();
    const std::string body = "files=" + EscapeUrl(CompressFileList(listText));
    curl_easy_setopt(transfer.handle(), CURLOPT_POSTFIELDS, body.c_str());
    const CURLcode result = transfer.Perform();
    sum = 0;
    listText.clear();

    if (result == CURLE_OK) {
      // Every stream of the batch must have arrived; a shorter body is a failed transfer.
      if (writer.currentFile() <= i) return Fail(downloader, CurrentPath(writer, list));
      ++i;
      continue;
    }
    const File& current = list[writer.currentFile()];
    if (writer.ServerReplied() && current.path != retriedPath) {
      retriedPath = current.path;
      i = writer.currentFile();
      continue;
    }
    return Fail(downloader, ShortenedReply(writer.serverReply()) + "\n" +
                                downloader.reporter.Message(resources::kMsgTotalProgress));
  }
  return true;
}

}  // namespace

void FailTransfer(const Downloader& downloader, const std::string& text) {
  downloader.writer.Discard();
  downloader.reporter.ReportTransferFailure(text);
}

bool CheckDiskSpace(const Downloader& downloader, const std::vector<File>& list) {
  const std::uint64_t needed = DiskSpaceNeeded(downloader.writer, list);
  if (needed == 0) return true;
  const std::optional<std::uint64_t> free =
      platform::FreeDiskSpace(downloader.writer.installFolder().path());
  if (!free || *free >= needed) return true;
  Reporter& reporter = downloader.reporter;
  platform::ShowMessageBox("Error",
                           FillPlaceholders(reporter.MessageOrShipped(resources::kMsgNoDiskSpace),
                                            {FormatSize(static_cast<double>(needed)),
                                             FormatSize(static_cast<double>(*free))}),
                           platform::BoxIcon::kError);
  reporter.SetStatus(resources::kMsgCouldNotUpdate);
  reporter.Apply();
  return false;
}

std::string BigFileAddress(const std::string& address, const std::u16string& path) {
  std::string url = address + EscapeUrl(platform::LocalPath(WideToUtf8(path)) + ".bz2");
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

bool CreateFolders(const InstallFolder& installFolder, const std::vector<File>& list) {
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
        ShowInvalidPathBox(error, folder);
      else
        platform::ShowMessageBox(std::to_string(error), platform::Utf16ToUtf8(folder),
                                 platform::BoxIcon::kNone);
      return false;
    }
  }
  return true;
}

bool DownloadFiles(const Downloader& downloader, const std::string& gamePath,
                   std::vector<File>& list) {
  Reporter& reporter = downloader.reporter;
  StreamWriter& writer = downloader.writer;
  // Not even a folder is made for an update the disk cannot hold.
  if (!CheckDiskSpace(downloader, list)) return false;
  const InstallFolder& installFolder = writer.installFolder();
  if (!CreateFolders(installFolder, list)) {
    reporter.SetStatus(resources::kMsgCouldNotUpdate);
    reporter.Apply();
    return false;
  }
  if (list.empty()) {
    reporter.SetStatus(resources::kMsgAllUpToDate);
    reporter.Apply();
    return true;
  }
  const std::string gameFolder = platform::ExtractFileDir(platform::LocalPath(gamePath));
  if (installFolder.folder().CreateFolders(gameFolder) != 0)
    platform::ShowMessageBox("", "Nie utworzono dla run_custom", platform::BoxIcon::kError);
  reporter.SetTaskbarState(TaskbarState::kNormal);

  writer.Begin(list, 0);
  TransferCounters& counters = downloader.counters;
  reporter.pending().SetTotalPosition(0).SetTotalMax(counters.totalBytes);
  reporter.Apply();
  counters.Restart();

  if (!DownloadBigFiles(downloader, list) || !DownloadBatches(downloader, list)) return false;
  if (writer.mismatchSeen()) {
    // The "Hashes mismatch!" boxes have named the files; their old content is untouched.
    reporter.SetStatus(resources::kMsgCouldNotUpdate);
    reporter.Apply();
    return false;
  }
  reporter.SetStatus(resources::kMsgDownloadComplete);
  reporter.Apply();
  return true;
}

}  // namespace engine
