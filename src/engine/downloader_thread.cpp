#include "engine/downloader_thread.h"

#include <utility>

#include "engine/checker.h"
#include "engine/manifest.h"
#include "engine/progress.h"
#include "engine/stream_writer.h"
#include "engine/temporary_files.h"
#include "engine/transfer.h"
#include "engine/update_mark.h"
#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/text.h"
#include "resources/settings.h"

namespace engine {
namespace {

// Big files first, in their earlier relative order; the end entry stays last.
void MoveBigFilesToFront(std::vector<File>& list) {
  std::size_t i = 0;
  while (i < list.size() && list[i].size > kBigFileThreshold) ++i;
  for (std::size_t j = i + 1; j < list.size(); ++j) {
    if (list[j].size > kBigFileThreshold) std::swap(list[i++], list[j]);
  }
}

// The greatest time stamp of the list as a double; the first on a tie.
std::int64_t NewestTimestamp(const std::vector<File>& list) {
  std::int64_t newest = list.front().timestamp;
  for (const File& entry : list) {
    if (TimestampValue(entry.timestamp) > TimestampValue(newest)) newest = entry.timestamp;
  }
  return newest;
}

}  // namespace

TDownloaderThread::TDownloaderThread(double& mark, TaskbarView* const& taskbar,
                                     const DownloadSettings& settings)
    : settings(settings), taskbar(taskbar), mark(mark) {
  if (settings.address.empty() || settings.address.back() != '/') {
    platform::ShowMessageBox("Error", "Address is not ending with \"/\"! (Did you use Tavrosk?)",
                             platform::BoxIcon::kError);
    platform::EndProcess(1);
  }
  PLATFORM_CHECK(curl_global_init(CURL_GLOBAL_DEFAULT) == 0, "DownloaderThread");
  counterFrequency = platform::CounterFrequency();
}

TDownloaderThread::~TDownloaderThread() {
  Terminate();
  WaitFor();
  DiscardOutput(*this);
  if (bzActive) BZ2_bzDecompressEnd(&bz);
  transfer.reset();
  curl_global_cleanup();
}

void TDownloaderThread::Apply() {
  Synchronize([this] { ApplyUiUpdates(pending, settings.ui, taskbar); });
}

void TDownloaderThread::ApplyButtonState() {
  Synchronize([this] {
    settings.ui.startButton->SetEnabled(finished);
    settings.ui.checkButton->SetEnabled(finished);
  });
}

const std::string& TDownloaderThread::Message(int number) const {
  return settings.messages->at(static_cast<std::size_t>(number));
}

void TDownloaderThread::SetStatus(int number) {
  pending.SetStatusTag(number).SetStatusText(Message(number));
}

void TDownloaderThread::SetStatusWithPath(int number, const std::u16string& path) {
  pending.SetStatusTag(-number).SetStatusText(Message(number) + platform::Utf16ToUtf8(path));
}

std::string TDownloaderThread::LocalFile(const std::u16string& manifestPath) const {
  return settings.installDir + "/" + platform::LocalPath(platform::Utf16ToUtf8(manifestPath));
}

std::string TDownloaderThread::UpdateMarkPath() const {
  return resources::UpdateMarkPath(settings.installDir, settings.gamePath);
}

void TDownloaderThread::SetTransferOptions(CURL* handle, curl_write_callback writer) {
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writer);
  if (settings.skipPeerVerification) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
  if (settings.skipHostVerification) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, curlError);
  // Several threads use libcurl; time-outs must not rely on signals.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // A server that sends nothing for this long ends the transfer as failed.
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, settings.stallSeconds);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, settings.stallSeconds);
}

CURLcode TDownloaderThread::Perform(CURL* handle) {
  callbackError = nullptr;
  curlError[0] = '\0';
  const CURLcode result = curl_easy_perform(handle);
  if (callbackError) std::rethrow_exception(std::exchange(callbackError, nullptr));
  return result;
}

void TDownloaderThread::FailTransfer(const std::string& text) {
  DiscardOutput(*this);
  pending.SetStatusTag(resources::kMsgCouldNotUpdate);
  platform::ShowMessageBox("Unable to download...", text, platform::BoxIcon::kError);
  SetStatus(resources::kMsgCouldNotUpdate);
  Apply();
}

void TDownloaderThread::Execute() {
  try {
    Run();
  } catch (const platform::Exception& error) {
    // The run ends without its finish; the buttons stay as they are.
    platform::ShowException(error);
  }
}

void TDownloaderThread::Run() {
  transfer = NewCurlEasy();
  if (!transfer) {
    FailTransfer(settings.address + "files.xml");
    Finish();
    return;
  }
  pending.SetDownloadVisible(true).SetSpeedVisible(true);
  finished = false;
  ApplyButtonState();

  SetStatus(resources::kMsgDownloadingList);
  Apply();

  url = settings.address + "files.xml";
  manifestBuffer.clear();
  CURL* handle = transfer.get();
  SetTransferOptions(handle, WriteManifestData);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, ReadHeaderLine);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
  pending.SetSpeedVisible(true).SetSpeedText("");
  Apply();

  startCounter = platform::PerformanceCounter();
  const CURLcode result = Perform(handle);
  curl_easy_reset(handle);
  if (result != CURLE_OK) {
    FailTransfer(url + "\n" + (curlError[0] ? curlError : curl_easy_strerror(result)));
    Finish();
    return;
  }
  pending.SetStatusText("").SetSpeedText("").SetDownloadVisible(false).SetSpeedVisible(false);
  Apply();

  ManifestResult manifest = ParseManifest(manifestBuffer);
  manifestBuffer = std::string();  // the text is not needed any more
  for (const platform::BoxMessage& box : manifest.warnings)
    platform::ShowMessageBox(box.caption, box.text, box.icon);
  if (manifest.refusal) {
    // The exception kind ends the run through the guard, without its finish.
    if (manifest.refusal->box == ManifestRefusal::Box::kException)
      throw platform::Exception(manifest.refusal->text);
    platform::ShowMessageBox(manifest.refusal->caption, manifest.refusal->text,
                             platform::BoxIcon::kError);
    Finish();
    return;
  }
  std::vector<File> list = std::move(manifest.entries);
  File self = std::move(manifest.self);

  if (!self.path.empty() && settings.selfUpdate) {
    switch (settings.selfUpdate(*this, self)) {
      case 1:
        return;  // the process is being replaced: no finish
      case -1:
        Finish();
        return;
      default:
        break;
    }
  }

  RemoveStaleTemporaries(settings.installDir, list);
  const bool quick = !settings.fullCheck && mark != 0.0;
  VerifyFiles(*this, list, quick, mark);
  if (StopRequested()) return;

  MoveBigFilesToFront(list);
  const bool anyNewest = !list.empty();
  const std::int64_t newest = anyNewest ? NewestTimestamp(list) : 0;

  if (!DownloadFiles(*this, list)) {
    // A failed download stage ends the program, as the Close button does.
    platform::EndProcess(0);
  }
  if (anyNewest && TimestampValue(newest) > mark) {
    WriteUpdateMark(UpdateMarkPath(), newest);
    mark = TimestampValue(newest);
  }
  Finish();
}

void TDownloaderThread::Finish() {
  transfer.reset();
  pending.SetDownloadVisible(false).SetSpeedVisible(false);
  pending.SetFileMax(1).SetFilePosition(1).SetTotalMax(1).SetTotalPosition(1);
  pending.SetDownloadText("").SetSpeedText("");
  Apply();
  if (taskbar) {
    TaskbarView* const view = taskbar;
    Synchronize([view] { view->SetProgressState(TaskbarState::kNoProgress); });
  }
  finished = true;
  ApplyButtonState();
}

}  // namespace engine
