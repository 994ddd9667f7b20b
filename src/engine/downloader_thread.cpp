#include "engine/downloader_thread.h"

#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "engine/checker.h"
#include "engine/manifest_signature.h"
#include "engine/manifest_terms.h"
#include "engine/progress.h"
#include "engine/serial_store.h"
#include "engine/temporary_files.h"
#include "engine/transfer.h"
#include "engine/update_mark.h"
#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/file_time.h"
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
      reporter_(settings_.ui, taskbar, settings_.messages, settings_.events),
      transfer_(
          {settings_.skipPeerVerification, settings_.skipHostVerification, settings_.stallSeconds}),
      installFolder_(settings_.installDir),
      writer_(reporter_, counters_, installFolder_),
      serialStore_(SerialStoreName(settings_.gamePath)) {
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
  } catch (const std::exception& error) {
    reporter_.Report(RunFailed{error.what()});
  } catch (...) {
    reporter_.Report(RunFailed{"Unknown exception"});
  }
  end_ = end;
  if (settings_.ended) settings_.ended(end);
}

RunEnd TDownloaderThread::Run() {
  const auto runStart = static_cast<std::int64_t>(platform::CurrentFileTime());
  // A mark from the future (a clock set back, a planted "data.dat") would judge changed files
  // current: it counts as no mark, and this run's full check writes a sound one.
  if (mark_ > TimestampValue(runStart)) mark_ = 0.0;
  OpenInstallFolder();

  std::optional<std::string> text = FetchManifest();
  if (!text) return Finish();
  // The exact bytes received are checked before anything reads them.
  if (!settings_.publicKeys.empty() && CheckManifestSignature(*text) == StageEnd::kFailed)
    return Finish();
  ManifestResult manifest = ParseManifest(std::move(*text));
  if (const std::optional<RunEnd> end = ReportManifest(manifest)) return *end;
  if (CheckManifestRoot(manifest.root) == StageEnd::kFailed) return Finish();

  const Downloader downloader{transfer_, writer_,           reporter_,
                              counters_, settings_.address, verifiedKey_};
  if (const std::optional<RunEnd> end = UpdateSelf(downloader, manifest.self)) return *end;
  return UpdateFiles(downloader, std::move(manifest.entries), runStart);
}

void TDownloaderThread::OpenInstallFolder() {
  if (int error = installFolder_.Open(); error != 0)
    throw platform::Exception("Cannot open folder \"" + installFolder_.path() + "\". " +
                              platform::ErrorText(error));
}

std::optional<std::string> TDownloaderThread::FetchManifest() {
  const std::string address = settings_.address + "files.xml";
  if (!transfer_.Open()) {
    reporter_.ReportFailure(TransferFailed{address});
    return std::nullopt;
  }
  reporter_.pending().SetDownloadVisible(true).SetSpeedVisible(true);
  reporter_.ApplyButtonState(false);

  reporter_.SetStatus(resources::kMsgDownloadingList);
  reporter_.Apply();

  ManifestReceiver receiver{reporter_, counters_, {}, {}};
  transfer_.Prepare(address, WriteManifestData, &receiver, receiver.guard);
  curl_easy_setopt(transfer_.handle(), CURLOPT_HEADERFUNCTION, ReadHeaderLine);
  curl_easy_setopt(transfer_.handle(), CURLOPT_HEADERDATA, &receiver);
  reporter_.pending().SetSpeedVisible(true).SetSpeedText("");
  reporter_.Apply();

  counters_.startCounter = platform::PerformanceCounter();
  const CURLcode result = transfer_.Perform();
  if (result != CURLE_OK) {
    reporter_.ReportFailure(TransferFailed{
        address + "\n" +
        (receiver.tooLarge ? "larger than " + std::to_string(kMaxManifestBytes >> 20) + " MB"
                           : transfer_.ErrorText(result))});
    return std::nullopt;
  }
  reporter_.pending().SetStatusText("").SetSpeedText("").SetDownloadVisible(false).SetSpeedVisible(
      false);
  reporter_.Apply();
  return std::move(receiver.text);
}

StageEnd TDownloaderThread::CheckManifestSignature(const std::string& manifest) {
  const std::string address = settings_.address + kManifestSignatureName;
  const FetchedSignature signature = FetchManifestSignature(transfer_, address);
  switch (signature.result) {
    case FetchedSignature::Result::kFailed:
      reporter_.ReportFailure(TransferFailed{address + "\n" + signature.failure});
      return StageEnd::kFailed;
    case FetchedSignature::Result::kMissing:
      reporter_.Report(ManifestNotSigned{});
      return StageEnd::kFailed;
    case FetchedSignature::Result::kReceived:
      break;
  }
  const std::optional<std::size_t> key =
      VerifyManifestSignatures(settings_.publicKeys, manifest, signature.bytes);
  if (!key) {
    reporter_.Report(ManifestSignatureWrong{});
    return StageEnd::kFailed;
  }
  verifiedKey_ = settings_.publicKeys[*key];
  return StageEnd::kDone;
}

StageEnd TDownloaderThread::CheckManifestRoot(const ManifestRoot& root) {
  const bool signedRun = verifiedKey_.has_value();
  if (signedRun) storedSerial_ = ReadSerialStore(installFolder_, serialStore_);
  const std::int64_t now =
      settings_.unixTime.value_or(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
  const ManifestVerdict verdict =
      JudgeManifestRoot(root, {signedRun, storedSerial_, now, settings_.gamePath});
  if (verdict.refusal) {
    reporter_.Report(*verdict.refusal);
    return StageEnd::kFailed;
  }
  acceptedSerial_ = verdict.serial;
  return StageEnd::kDone;
}

std::optional<RunEnd> TDownloaderThread::ReportManifest(const ManifestResult& manifest) {
  for (const Event& warning : manifest.warnings) reporter_.Report(warning);
  if (!manifest.refusal) return std::nullopt;
  reporter_.Report(manifest.refusal->AsEvent());
  // A refusal shown as an exception ends the run as an exception escaping a stage would:
  // without its finish.
  if (manifest.refusal->box == ManifestRefusal::Box::kException) return RunEnd::kException;
  return Finish();
}

std::optional<RunEnd> TDownloaderThread::UpdateSelf(const Downloader& downloader,
                                                    const File& self) {
  if (self.path.empty() || !settings_.selfUpdate) return std::nullopt;
  switch (settings_.selfUpdate(downloader, self)) {
    case SelfUpdateEnd::kHandedOver:
      return RunEnd::kHandedOver;  // the process is being replaced: no finish
    case SelfUpdateEnd::kFailed:
      return Finish();
    case SelfUpdateEnd::kCurrent:
      break;
  }
  return std::nullopt;
}

RunEnd TDownloaderThread::UpdateFiles(const Downloader& downloader, std::vector<File> list,
                                      std::int64_t runStart) {
  writer_.SetListedNames(ListedNamesOf(list));
  const std::vector<KeptOutputNames> kept = RemoveStaleTemporaries(installFolder_.folder(), list);
  // When every file proves current, the mark takes the manifest's newest stamp: a run killed
  // between its last file and its mark would otherwise leave the mark unwritten, and every
  // later start to a full check, until some file changes again.
  const std::optional<std::int64_t> manifestNewest =
      list.empty() ? std::nullopt : std::optional(NewestTimestamp(list));
  const bool quick = !settings_.fullCheck && mark_ != 0.0;
  const auto totalBytes = VerifyFiles(reporter_, settings_.installDir, list, quick, mark_,
                                      [this] { return Terminated(); });
  if (!totalBytes) return RunEnd::kStopped;
  RemoveKeptOutputOfCurrentFiles(installFolder_.folder(), kept, list);
  counters_.totalBytes = *totalBytes;

  MoveBigFilesToFront(list);
  const bool anyNewest = !list.empty() || manifestNewest;
  const std::int64_t newest = !list.empty() ? NewestTimestamp(list) : manifestNewest.value_or(0);

  // A failed download stage ends the program, as the Close button does.
  if (DownloadFiles(downloader, settings_.gamePath, list) == StageEnd::kFailed)
    return RunEnd::kDownloadFailed;
  const std::int64_t raised = anyNewest ? MarkFor(newest, runStart) : 0;
  // A mark that could not be written (a folder at its name) is not remembered either.
  if (anyNewest && TimestampValue(raised) > mark_ &&
      WriteUpdateMark(installFolder_, resources::UpdateMarkName(settings_.gamePath), raised))
    mark_ = TimestampValue(raised);
  // An equal serial is the same publication read again: nothing to write.
  if (acceptedSerial_ > storedSerial_.value_or(0))
    WriteSerialStore(installFolder_, serialStore_, acceptedSerial_);
  return Finish();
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
