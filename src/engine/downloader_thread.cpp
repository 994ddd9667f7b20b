#include "engine/downloader_thread.h"

#include <exception>
#include <utility>
#include <vector>

#include "engine/checker.h"
#include "engine/manifest.h"
#include "engine/manifest_signature.h"
#include "engine/progress.h"
#include "engine/temporary_files.h"
#include "engine/transfer.h"
#include "engine/update_mark.h"
#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/file_time.h"
#include "platform/message_box.h"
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

// The mark a run's newest stamp raises: never above the local clock at the run's start, so
// that one stamp from the future cannot hide later updates from a player who starts the game
// every day (an allowance of a day ahead would).
std::int64_t MarkFor(std::int64_t newest, std::int64_t runStart) {
  return TimestampValue(newest) > TimestampValue(runStart) ? runStart : newest;
}

}  // namespace

TDownloaderThread::TDownloaderThread(double& mark, TaskbarView* const& taskbar,
                                     const DownloadSettings& settings)
    : settings_(settings),
      mark_(mark),
      reporter_(settings_.ui, taskbar, settings_.messages),
      transfer_(
          {settings_.skipPeerVerification, settings_.skipHostVerification, settings_.stallSeconds}),
      installFolder_(settings_.installDir),
      writer_(reporter_, counters_, installFolder_) {
  PLATFORM_CHECK(curl_global_init(CURL_GLOBAL_DEFAULT) == 0, "DownloaderThread");
}

TDownloaderThread::~TDownloaderThread() {
  Terminate();
  WaitFor();
  writer_.Discard();
  transfer_.Close();
  curl_global_cleanup();
}

void TDownloaderThread::Execute() {
  RunEnd end = RunEnd::kException;
  // Whatever escapes a stage ends the run through the exception box (the buttons stay as they
  // are): a window whose worker vanished without a word would wait for ever.
  try {
    end = Run();
  } catch (const platform::Exception& error) {
    platform::ShowException(error);
  } catch (const std::exception& error) {
    platform::ShowException(platform::Exception(error.what()));
  } catch (...) {
    platform::ShowException(platform::Exception("Unknown exception"));
  }
  end_ = end;
  if (settings_.ended) settings_.ended(end);
}

RunEnd TDownloaderThread::Run() {
  const auto runStart = static_cast<std::int64_t>(platform::CurrentFileTime());
  // A mark from the future (a clock set back, a planted "data.dat") would judge changed files
  // current: it counts as no mark, and this run's full check writes a sound one.
  if (mark_ > TimestampValue(runStart)) mark_ = 0.0;
  // Every write of the run goes through this descriptor (install_folder.h).
  if (int error = installFolder_.Open(); error != 0)
    throw platform::Exception("Cannot open folder \"" + installFolder_.path() + "\". " +
                              platform::ErrorText(error));
  const std::string manifestAddress = settings_.address + "files.xml";
  if (!transfer_.Open()) {
    reporter_.ReportTransferFailure(manifestAddress);
    return Finish();
  }
  reporter_.pending().SetDownloadVisible(true).SetSpeedVisible(true);
  reporter_.ApplyButtonState(false);

  reporter_.SetStatus(resources::kMsgDownloadingList);
  reporter_.Apply();

  ManifestReceiver receiver{reporter_, counters_, {}, {}};
  transfer_.Prepare(manifestAddress, WriteManifestData, &receiver, receiver.guard);
  curl_easy_setopt(transfer_.handle(), CURLOPT_HEADERFUNCTION, ReadHeaderLine);
  curl_easy_setopt(transfer_.handle(), CURLOPT_HEADERDATA, &receiver);
  reporter_.pending().SetSpeedVisible(true).SetSpeedText("");
  reporter_.Apply();

  counters_.startCounter = platform::PerformanceCounter();
  const CURLcode result = transfer_.Perform();
  if (result != CURLE_OK) {
    reporter_.ReportTransferFailure(
        manifestAddress + "\n" +
        (receiver.tooLarge ? "larger than " + std::to_string(kMaxManifestBytes >> 20) + " MB"
                           : transfer_.ErrorText(result)));
    return Finish();
  }
  reporter_.pending().SetStatusText("").SetSpeedText("").SetDownloadVisible(false).SetSpeedVisible(
      false);
  reporter_.Apply();

  // The exact bytes received are checked before anything reads them.
  if (settings_.publicKey && !ManifestSignatureHolds(receiver.text)) return Finish();
  ManifestResult manifest = ParseManifest(std::move(receiver.text));
  for (const platform::BoxMessage& box : manifest.warnings)
    platform::ShowMessageBox(box.caption, box.text, box.icon);
  if (manifest.refusal) {
    if (manifest.refusal->box == ManifestRefusal::Box::kException) {
      // As an exception escaping a stage: the run ends without its finish.
      platform::ShowException(platform::Exception(manifest.refusal->text));
      return RunEnd::kException;
    }
    platform::ShowMessageBox(manifest.refusal->caption, manifest.refusal->text,
                             platform::BoxIcon::kError);
    return Finish();
  }
  std::vector<File> list = std::move(manifest.entries);
  const File self = std::move(manifest.self);

  const Downloader downloader{transfer_, writer_,           reporter_,
                              counters_, settings_.address, settings_.publicKey};
  if (!self.path.empty() && settings_.selfUpdate) {
    switch (settings_.selfUpdate(downloader, self)) {
      case 1:
        return RunEnd::kHandedOver;  // the process is being replaced: no finish
      case -1:
        return Finish();
      default:
        break;
    }
  }

  const std::vector<KeptOutputNames> kept = RemoveStaleTemporaries(installFolder_.folder(), list);
  const bool quick = !settings_.fullCheck && mark_ != 0.0;
  const auto totalBytes = VerifyFiles(reporter_, settings_.installDir, list, quick, mark_,
                                      [this] { return Terminated(); });
  if (!totalBytes) return RunEnd::kStopped;
  RemoveKeptOutputOfCurrentFiles(installFolder_.folder(), kept, list);
  counters_.totalBytes = *totalBytes;

  MoveBigFilesToFront(list);
  const bool anyNewest = !list.empty();
  const std::int64_t newest = anyNewest ? NewestTimestamp(list) : 0;

  // A failed download stage ends the program, as the Close button does.
  if (!DownloadFiles(downloader, settings_.gamePath, list)) return RunEnd::kDownloadFailed;
  const std::int64_t raised = anyNewest ? MarkFor(newest, runStart) : 0;
  if (anyNewest && TimestampValue(raised) > mark_) {
    WriteUpdateMark(installFolder_, resources::UpdateMarkName(settings_.gamePath), raised);
    mark_ = TimestampValue(raised);
  }
  return Finish();
}

bool TDownloaderThread::ManifestSignatureHolds(const std::string& manifest) {
  const std::string address = settings_.address + kManifestSignatureName;
  const FetchedSignature signature = FetchManifestSignature(transfer_, address);
  switch (signature.result) {
    case FetchedSignature::Result::kFailed:
      reporter_.ReportTransferFailure(address + "\n" + signature.failure);
      return false;
    case FetchedSignature::Result::kMissing:
      platform::ShowMessageBox("Error",
                               reporter_.MessageOrShipped(resources::kMsgManifestNotSigned),
                               platform::BoxIcon::kError);
      return false;
    case FetchedSignature::Result::kReceived:
      break;
  }
  if (VerifyManifestSignature(*settings_.publicKey, manifest, signature.bytes)) return true;
  platform::ShowMessageBox("Error",
                           reporter_.MessageOrShipped(resources::kMsgManifestSignatureWrong),
                           platform::BoxIcon::kError);
  return false;
}

RunEnd TDownloaderThread::Finish() {
  transfer_.Close();
  UiUpdate& pending = reporter_.pending();
  pending.SetDownloadVisible(false).SetSpeedVisible(false);
  pending.SetFileMax(1).SetFilePosition(1).SetTotalMax(1).SetTotalPosition(1);
  pending.SetDownloadText("").SetSpeedText("");
  reporter_.Apply();
  reporter_.SetTaskbarState(TaskbarState::kNoProgress);
  reporter_.ApplyButtonState(true);
  return RunEnd::kFinished;
}

}  // namespace engine
