#pragma once
// The update worker: one thread object performs one update run, from the server's manifest
// to the last downloaded file, and reports to the window only through its pending display
// record and the main-thread calls that apply it.
#include <bzlib.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/curl_easy.h"
#include "engine/file_record.h"
#include "engine/md5.h"
#include "engine/parallel_bzip2.h"
#include "engine/ui_update.h"
#include "platform/file_system.h"
#include "platform/thread.h"
#include "resources/message_table.h"

namespace engine {

class TDownloaderThread;

// Files whose compressed form is above this size are fetched one request each.
inline constexpr std::int64_t kBigFileThreshold = 9 * 1'048'576;

// What the window hands a worker; the constructor copies it.
struct DownloadSettings {
  // The server's base address; every request appends to it. Must end with "/".
  std::string address;
  // The game program, relative to the install folder; "data.dat" lies in its folder.
  std::string gamePath;
  // Hash every file whatever the update mark says.
  bool fullCheck = false;
  // The labels, bars and buttons of the run.
  UiTargets ui;
  // The message table of the current language; must outlive the worker.
  const resources::MessageList* messages = nullptr;
  bool skipPeerVerification = false;
  bool skipHostVerification = false;
  // The folder that manifest paths are relative to (the updater's own folder).
  std::string installDir = ".";
  // A transfer that receives nothing for this many seconds fails.
  long stallSeconds = 60;
  // Replaces the updater itself when the manifest's self entry differs: 0 nothing done,
  // 1 replacement started (the run ends at once), -1 failed and reported. Without it a self
  // entry is left alone.
  std::function<int(TDownloaderThread&, const File&)> selfUpdate;
};

// The members are the run's state, shared by the stage routines (verification, transfer,
// writer, progress) that the run calls on the worker thread.
class TDownloaderThread : public platform::TThread {
 public:
  // Main thread. `mark` is the process-wide update mark; `taskbar` the window's taskbar slot,
  // read at every use. Ends the process with code 1 (after an "Error" box) when the address
  // does not end with "/".
  TDownloaderThread(double& mark, TaskbarView* const& taskbar, const DownloadSettings& settings);
  ~TDownloaderThread() override;

  // Has the pending display changes applied on the main thread; waits for it.
  void Apply();
  // Enables both buttons when the run has finished, disables them otherwise; waits for it.
  void ApplyButtonState();
  [[nodiscard]] const std::string& Message(int number) const;
  // Sets the status line to message `number` (tag n), or to the message followed by `path`
  // (tag -n).
  void SetStatus(int number);
  void SetStatusWithPath(int number, const std::u16string& path);
  // The local form of a manifest path: install folder + path with "/" separators.
  [[nodiscard]] std::string LocalFile(const std::u16string& manifestPath) const;
  // The update mark file of this run.
  [[nodiscard]] std::string UpdateMarkPath() const;
  // Adds the options every transfer of the run shares: writer, TLS switches, stall limit.
  void SetTransferOptions(CURL* handle, curl_write_callback writer);
  // Performs a transfer; an exception raised inside a callback comes out here, after libcurl
  // has returned.
  [[nodiscard]] CURLcode Perform(CURL* handle);
  [[nodiscard]] bool StopRequested() const { return Terminated(); }
  // A transfer failed: drops the file being written, shows the "Unable to download..." box
  // with `text` and sets the status line to message 3.
  void FailTransfer(const std::string& text);

  DownloadSettings settings;
  TaskbarView* const& taskbar;
  // The update mark: the newest stamp of the last successful run, as a double of its bits.
  double& mark;
  std::int64_t startCounter = 0;
  std::int64_t counterFrequency = 0;
  bool finished = false;
  // The download list in transfer and the position of the entry whose data comes next.
  std::vector<File>* list = nullptr;
  std::size_t currentFile = 0;
  std::string url;
  std::string manifestBuffer;
  std::int64_t totalBytes = 0;
  UiUpdate pending;

  // The file being written: a temporary sibling renamed over its target when its stream ends
  // with the right digest.
  platform::OsFile outputFile;
  std::string outputTarget;
  std::string outputTemporary;
  std::uint64_t receivedBytes = 0;
  int lastBzResult = BZ_OK;
  bool digestMatched = false;
  // Some stream of this stage ended with a digest other than its entry's hash.
  bool mismatchSeen = false;
  std::uint64_t sampleBytes = 0;

  // The transfer handle, digest and decompression of this worker.
  CurlEasy transfer;
  Md5 md5;
  bz_stream bz{};
  bool bzActive = false;
  // A big file's stream, whose blocks decode on several threads. The transfer's first chunk
  // decides: a body that does not open with a bzip2 block goes the serial way.
  bool blockDecoderWanted = false;
  std::unique_ptr<ParallelBzip2> blockDecoder;
  // The last response chunk that was not bzip2 data.
  std::string serverReply;
  // Text of the last transfer error.
  char curlError[CURL_ERROR_SIZE] = {};
  // An exception caught inside a libcurl callback, rethrown by Perform.
  std::exception_ptr callbackError;

 protected:
  void Execute() override;

 private:
  void Run();
  void Finish();
};

}  // namespace engine
