#include "engine/transfer.h"

#include <bzlib.h>

#include <set>

#include "engine/path_text.h"
#include "platform/clock.h"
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

bool DownloadBigFiles(const Downloader& downloader, std::vector<File>& list) {
  StreamWriter& writer = downloader.writer;
  while (list[writer.currentFile()].size > kBigFileThreshold) {
    const std::size_t before = writer.currentFile();
    HttpTransfer transfer(downloader.transfer.options());
    if (!transfer.Open()) return Fail(downloader, CurrentPath(writer, list));
    transfer.Prepare(BigFileAddress(downloader.address, list[before].path), WriteDownloadedData,
                     &writer, writer.guard());
    writer.ExpectBlocks();
    const CURLcode result = transfer.Perform();
    transfer.Close();
    const bool written = writer.FinishBody(result == CURLE_OK);
    // A body that ends before its stream does cannot be continued by a new request.
    if (result != CURLE_OK || !written || writer.currentFile() == before)
      return Fail(downloader, CurrentPath(writer, list));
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
