#pragma once
// The publisher's progress line on a terminal: phase, a bar, files and bytes done, and the
// rate, redrawn in place. Off (prints nothing) when output is not a terminal.
#include <cstdint>
#include <cstdio>
#include <string>

namespace publisher {

// "0 B", "999 B", "1.5 kB", "12.3 MB", "1.02 GB": decimal units, three significant digits.
[[nodiscard]] std::string FormatBytes(std::int64_t bytes);

class ProgressDisplay {
 public:
  // Draws on `stream` only when `enabled` (the caller tests for a terminal).
  ProgressDisplay(std::FILE* stream, bool enabled) : stream_(stream), enabled_(enabled) {}

  // Starts a phase, for instance "Compressing", with its totals.
  void Begin(const std::string& phase, std::int64_t files, std::int64_t bytes);
  void Show(std::int64_t filesDone, std::int64_t bytesDone);
  // Ends the line of the current phase.
  void End();

 private:
  std::FILE* stream_;
  bool enabled_;
  bool open_ = false;
  std::string phase_;
  std::int64_t files_ = 0;
  std::int64_t bytes_ = 0;
  std::int64_t startNs_ = 0;
};

}  // namespace publisher
