#pragma once
// The publisher's progress: on a terminal a line with the phase, a bar, files and bytes done
// and the rate, redrawn in place; in a log one line per phase; or nothing.
#include <cstdint>
#include <cstdio>
#include <string>

namespace publisher {

// "0 B", "999 B", "1.5 kB", "12.3 MB", "1.02 GB": decimal units, three significant digits.
[[nodiscard]] std::string FormatBytes(std::int64_t bytes);

class ProgressDisplay {
 public:
  enum class Mode { kTerminal, kLines, kQuiet };
  ProgressDisplay(std::FILE* stream, Mode mode) : stream_(stream), mode_(mode) {}
  // Ends an open line, so that an error printed after a phase that threw starts its own line.
  ~ProgressDisplay() { End(); }
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // Starts a phase, for instance "Compressing", with its totals.
  void Begin(const std::string& phase, std::int64_t files, std::int64_t bytes);
  void Show(std::int64_t filesDone, std::int64_t bytesDone);
  // Ends the line of the current phase.
  void End();

 private:
  std::FILE* stream_;
  Mode mode_;
  bool open_ = false;
  std::string phase_;
  std::int64_t files_ = 0;
  std::int64_t bytes_ = 0;
  std::int64_t startNs_ = 0;
};

}  // namespace publisher
