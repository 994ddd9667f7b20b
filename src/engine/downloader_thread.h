#pragma once
// The update worker: one thread object performs one update run, from the server's manifest
// to the last downloaded file, and reports to the window only through its reporter. It owns
// the pieces the stages work with and runs the stages in order; the stages know nothing of
// the worker.
#include <atomic>

#include "engine/download_settings.h"
#include "engine/http_transfer.h"
#include "engine/install_folder.h"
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
  // The run went through its finish (the buttons are enabled again).
  [[nodiscard]] bool finished() const { return end_ == RunEnd::kFinished; }

 protected:
  void Execute() override;

 private:
  [[nodiscard]] RunEnd Run();
  [[nodiscard]] RunEnd Finish();
  // Fetches the manifest's signature and checks `manifest` against it under the run's public
  // key; false after the failure's box.
  [[nodiscard]] bool ManifestSignatureHolds(const std::string& manifest);

  const DownloadSettings settings_;
  // The update mark: the newest stamp of the last successful run, as a double of its bits.
  double& mark_;
  Reporter reporter_;
  TransferCounters counters_;
  HttpTransfer transfer_;
  InstallFolder installFolder_;
  StreamWriter writer_;
  std::atomic<RunEnd> end_{RunEnd::kRunning};
};

}  // namespace engine
