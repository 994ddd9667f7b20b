#pragma once
// Local verification before anything is downloaded: one checker thread per processor takes
// entries from a shared index and tests each file by existence, digest or time stamp.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/file_record.h"
#include "engine/reporter.h"
#include "engine/ui_port.h"
#include "platform/thread.h"

namespace engine {

// MD5 of a whole file, read in 65,536-byte blocks. When the file cannot be opened,
// FileUnreadable goes to `events` and the result is false; a link at its name or anything but a
// regular file is neither followed nor read, and false without an event. A read error ends the
// reading like the end of the file.
[[nodiscard]] bool HashFile(const std::string& path, Md5Digest& digest, EventSink& events);

// Whether the file at `path` holds the content `entry` names, by the digest the entry is checked
// by (content_digest.h), read as HashFile reads; nothing where HashFile gives false.
[[nodiscard]] std::optional<bool> FileMatches(const std::string& path, const File& entry,
                                              EventSink& events);

// Reduces `list` (every manifest entry, in path order) to the entries that must be fetched,
// critical entries first, followed by one end entry when any remain, with files below
// `installDir`, and returns the sum of their sizes. Returns nothing, list untouched, when
// `stopRequested` answers true at the start. Files that cannot be read are reported (from the
// checker threads) and fetched again.
[[nodiscard]] std::optional<std::int64_t> VerifyFiles(Reporter& reporter,
                                                      const std::string& installDir,
                                                      std::vector<File>& list, bool quick,
                                                      double mark,
                                                      const std::function<bool()>& stopRequested);

class TCheckerThread : public platform::TThread {
 public:
  // Starts at once. Reports to `events`, which must be safe to call from this thread.
  TCheckerThread(ProgressBarView* totalBar, std::mutex& listLock, std::uint32_t& nextIndex,
                 std::vector<File>& list, std::string installDir, bool quick, double mark,
                 EventSink& events);
  ~TCheckerThread() override;

 protected:
  void Execute() override;

 private:
  // What the display call reads when it runs on the main thread; shared with the queued call,
  // which may run after this checker is gone.
  struct Display {
    ProgressBarView* totalBar;
    // The index of the entry this checker took last.
    std::atomic<std::int64_t> position{0};
    // A display call is waiting to run: later hand-outs need not queue another.
    std::atomic<bool> queued{false};
  };
  // Main thread: shows the checker's position on the total bar.
  static void ShowCheckerPosition(Display& display);

  std::shared_ptr<Display> display_;
  std::mutex& listLock_;
  std::uint32_t& nextIndex_;
  std::vector<File>& list_;
  const std::string installDir_;
  const bool quick_;
  const double mark_;
  EventSink& events_;
};

}  // namespace engine
