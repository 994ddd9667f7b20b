#include "engine/transfer.h"

#include <bzlib.h>

#include <set>

#include "engine/downloader_thread.h"
#include "engine/path_text.h"
#include "engine/stream_writer.h"
#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/text.h"

namespace engine {
namespace {

std::string Escape(std::string_view bytes) {
  char* escaped = curl_easy_escape(nullptr, bytes.data(), static_cast<int>(bytes.size()));
  PLATFORM_CHECK(escaped != nullptr, "DownloaderThread");
  std::string text = escaped;
  curl_free(escaped);
  return text;
}

bool Fail(TDownloaderThread& worker, const std::string& text) {
  worker.FailTransfer(text);
  return false;
}

std::string CurrentPath(const TDownloaderThread& worker) {
  return platform::Utf16ToUtf8((*worker.list)[worker.currentFile].path);
}

// "Missing <name>.bz2" becomes the bare name.
std::string ShortenedReply(const std::string& reply) {
  if (reply.compare(0, 7, "Missing") != 0) return reply;
  if (reply.size() <= 12) return std::string();
  return reply.substr(8, reply.size() - 12);
}

bool DownloadBigFiles(TDownloaderThread& worker, std::vector<File>& list) {
  while (list[worker.currentFile].size > kBigFileThreshold) {
    const std::size_t before = worker.currentFile;
    CurlEasy handle = NewCurlEasy();
    if (!handle) return Fail(worker, CurrentPath(worker));
    worker.url = BigFileAddress(worker.settings.address, list[worker.currentFile].path);
    worker.SetTransferOptions(handle.get(), WriteDownloadedData);
    curl_easy_setopt(handle.get(), CURLOPT_URL, worker.url.c_str());
    WantBlockDecoding(worker);
    const CURLcode result = worker.Perform(handle.get());
    handle.reset();
    const bool written = FinishBlockDecoding(worker, result == CURLE_OK);
    // A body that ends before its stream does cannot be continued by a new request.
    if (result != CURLE_OK || !written || worker.currentFile == before)
      return Fail(worker, CurrentPath(worker));
  }
  return true;
}

bool DownloadBatches(TDownloaderThread& worker, std::vector<File>& list) {
  CURL* handle = worker.transfer.get();
  worker.url = worker.settings.address + "download.php";
  curl_easy_reset(handle);
  worker.SetTransferOptions(handle, WriteDownloadedData);
  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  curl_easy_setopt(handle, CURLOPT_URL, worker.url.c_str());

  std::u16string retriedPath;
  std::uint32_t sum = 0;
  std::string listText;
  const std::size_t endIndex = list.size() - 1;
  std::size_t i = worker.currentFile;
  while (i < endIndex) {
    sum += static_cast<std::uint32_t>(list[i].size);
    listText += WideToUtf8(list[i].path) + ".bz2*";
    if (sum <= kBatchLimit && i + 1 != endIndex) {
      ++i;
      continue;
    }
    listText.pop_back();
    const std::string body = "files=" + Escape(CompressFileList(listText));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
    const CURLcode result = worker.Perform(handle);
    sum = 0;
    listText.clear();

    if (result == CURLE_OK) {
      // Every stream of the batch must have arrived; a shorter body is a failed transfer.
      if (worker.currentFile <= i) return Fail(worker, CurrentPath(worker));
      ++i;
      continue;
    }
    const File& current = list[worker.currentFile];
    if (worker.lastBzResult == BZ_DATA_ERROR_MAGIC && current.path != retriedPath) {
      retriedPath = current.path;
      i = worker.currentFile;
      continue;
    }
    return Fail(worker, ShortenedReply(worker.serverReply) + "\n" +
                            worker.Message(resources::kMsgTotalProgress));
  }
  return true;
}

}  // namespace

std::string BigFileAddress(const std::string& address, const std::u16string& path) {
  std::string url = address + Escape(platform::LocalPath(WideToUtf8(path)) + ".bz2");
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

bool CreateFolders(TDownloaderThread& worker, const std::vector<File>& list) {
  std::set<std::u16string> folders;
  for (const File& entry : list) {
    const std::size_t last = entry.path.rfind(u'\\');
    if (last == std::u16string::npos) continue;
    for (std::size_t at = entry.path.find(u'\\'); at <= last; at = entry.path.find(u'\\', at + 1))
      folders.insert(entry.path.substr(0, at));
  }
  // Ascending order puts every folder after its parents.
  for (const std::u16string& folder : folders) {
    const std::string local = worker.LocalFile(folder);
    if (platform::DirectoryExists(local)) continue;
    if (int error = platform::CreateDirectory(local); error != 0) {
      platform::ShowMessageBox(std::to_string(error), platform::Utf16ToUtf8(folder),
                               platform::BoxIcon::kNone);
      return false;
    }
  }
  return true;
}

bool DownloadFiles(TDownloaderThread& worker, std::vector<File>& list) {
  if (!CreateFolders(worker, list)) {
    worker.SetStatus(resources::kMsgCouldNotUpdate);
    worker.Apply();
    return false;
  }
  if (list.empty()) {
    worker.SetStatus(resources::kMsgAllUpToDate);
    worker.Apply();
    return true;
  }
  const std::string gameFolder = platform::ExtractFileDir(
      worker.settings.installDir + "/" + platform::LocalPath(worker.settings.gamePath));
  if (platform::ForceDirectories(gameFolder) != 0)
    platform::ShowMessageBox("", "Nie utworzono dla run_custom", platform::BoxIcon::kError);
  if (TaskbarView* taskbar = worker.taskbar)
    platform::Synchronize([taskbar] { taskbar->SetProgressState(TaskbarState::kNormal); });

  worker.list = &list;
  worker.currentFile = 0;
  worker.receivedBytes = 0;
  worker.mismatchSeen = false;
  worker.pending.SetTotalPosition(0).SetTotalMax(worker.totalBytes);
  worker.Apply();
  worker.startCounter = platform::PerformanceCounter();

  if (!DownloadBigFiles(worker, list) || !DownloadBatches(worker, list)) return false;
  if (worker.mismatchSeen) {
    // The "Hashes mismatch!" boxes have named the files; their old content is untouched.
    worker.SetStatus(resources::kMsgCouldNotUpdate);
    worker.Apply();
    return false;
  }
  worker.SetStatus(resources::kMsgDownloadComplete);
  worker.Apply();
  return true;
}

}  // namespace engine
