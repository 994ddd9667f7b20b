#pragma once
// The update worker: one thread object performs one update run, from the server's manifest
// to the last downloaded file, and reports to the window only through its reporter. It owns
// the pieces the stages work with and runs the stages in order; the stages know nothing of
// the worker.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/download_settings.h"
#include "engine/http_transfer.h"
#include "engine/install_folder.h"
#include "engine/manifest.h"
#include "engine/reporter.h"
#include "engine/stream_writer.h"
#include "engine/transfer_counters.h"
#include "platform/thread.h"

namespace engine {

class TDownloaderThread : public platform::TThread {
 public:
  // Main thread. `mark` is the process-wide update mark; `taskbar` the window's taskbar slot,
  // read at every use. The address must pass AddressRefusal.
  TDownloaderThread(double& mark, TaskbarView* const& taskbar, const DownloadSettings& settings);
  ~TDownloaderThread() override;

  // How the run ended; kRunning until Execute has returned.
  [[nodiscard]] RunEnd end() const { return end_; }
  // The run went through its finish (the buttons are enabled again). Not TThread::Finished,
  // which says only that Execute has returned.
  [[nodiscard]] bool reachedFinish() const { return end_ == RunEnd::kFinished; }

 protected:
  void Execute() override;

 private:
  // The stages in order; each reports its own failures.
  [[nodiscard]] RunEnd Run();
  // Every write of the run goes through the install folder's descriptor (install_folder.h);
  // throws when it cannot be opened.
  void OpenInstallFolder();
  // The manifest's bytes, exactly as received; nothing after its failure has been reported.
  [[nodiscard]] std::optional<std::string> FetchManifest();
  // Fetches the manifest's signatures and checks `manifest` against them under the run's public
  // keys; the key that verified it becomes verifiedKey_.
  [[nodiscard]] StageEnd CheckManifestSignature(const std::string& manifest);
  // Judges what the manifest's root element states (manifest_terms.h) and reports a refusal;
  // the serial a success will store becomes acceptedSerial_.
  [[nodiscard]] StageEnd CheckManifestRoot(const ManifestRoot& root);
  // Reports the manifest's warnings and its refusal; how the run ends when it is refused.
  [[nodiscard]] std::optional<RunEnd> ReportManifest(const ManifestResult& manifest);
  // How the run ends when the self-update ends it.
  [[nodiscard]] std::optional<RunEnd> UpdateSelf(const Downloader& downloader, const File& self);
  // Verification, the download stage, the update mark and the serial store, for the entries of
  // the manifest.
  [[nodiscard]] RunEnd UpdateFiles(const Downloader& downloader, std::vector<File> list,
                                   std::int64_t runStart);
  [[nodiscard]] RunEnd Finish();

  const DownloadSettings settings_;
  // The update mark: the newest stamp of the last successful run, as a double of its bits.
  double& mark_;
  Reporter reporter_;
  TransferCounters counters_;
  HttpTransfer transfer_;
  InstallFolder installFolder_;
  StreamWriter writer_;
  // The public key the manifest was verified with; nothing for an unsigned run.
  std::optional<std::string> verifiedKey_;
  // The serial store and what it held before the run, and the accepted manifest's serial.
  std::string serialStore_;
  std::optional<std::uint64_t> storedSerial_;
  std::uint64_t acceptedSerial_ = 0;
  std::atomic<RunEnd> end_{RunEnd::kRunning};
};

}  // namespace engine
