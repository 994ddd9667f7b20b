/*
 * Begin stores a phase's totals and start time, Show redraws the terminal line from them, and End
 * closes that line. Begin and the destructor both call End, so a caller need not pair the calls.
 * Line mode prints once per phase, in Begin, and Show does nothing there.
 */
#include "publisher/progress_display.h"

#include <chrono>

namespace publisher {
namespace {

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string FormatBytes(std::int64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // The limit is 999.5, not 1000, because three digits round up from there: 999500 bytes become
  // "1.00 MB" and not "1000 kB".
  while (value >= 999.5 && unit < 6) {
    value /= 1000.0;
    ++unit;
  }
  char text[32];
  // Plain bytes need no decimals. For the larger units the precision drops where rounding would
  // add a digit: 9.996 prints as "10.0", not "10.00".
  if (unit == 0)
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
  else
    std::snprintf(text, sizeof text,
                  value >= 99.95   ? "%.0f %s"
                  : value >= 9.995 ? "%.1f %s"
                                   : "%.2f %s",
                  value, kUnits[unit]);
  return text;
}

void ProgressDisplay::Begin(const std::string& phase, std::int64_t files, std::int64_t bytes) {
  End();
  phase_ = phase;
  files_ = files;
  bytes_ = bytes;
  startNs_ = NowNs();
  open_ = true;
  if (mode_ == Mode::kLines)
    std::fprintf(stream_, "%s %lld files, %s\n", phase.c_str(), static_cast<long long>(files),
                 FormatBytes(bytes).c_str());
  Show(0, 0);
}

void ProgressDisplay::Show(std::int64_t filesDone, std::int64_t bytesDone) {
  if (mode_ != Mode::kTerminal || !open_) return;
  constexpr int kWidth = 30;
  // Bytes drive the bar when there are any, else files, and a phase with neither shows it full: 50
  // of 200 bytes give 30 * 50 / 200 = 7 marks.
  int filled = bytes_ > 0 ? static_cast<int>(kWidth * bytesDone / bytes_)
                          : (files_ > 0 ? static_cast<int>(kWidth * filesDone / files_) : kWidth);
  if (filled > kWidth) filled = kWidth;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kWidth, '.');
  double seconds = static_cast<double>(NowNs() - startNs_) / 1e9;
  std::int64_t rate = seconds > 0.05 ? static_cast<std::int64_t>(bytesDone / seconds) : 0;
  // The "\r" goes back to the start of the line, and "\x1b[K" clears what a longer earlier text
  // left behind.
  std::fprintf(stream_, "\r%-11s [%s] %lld/%lld files  %s/%s  %s/s\x1b[K", phase_.c_str(),
               bar.c_str(), static_cast<long long>(filesDone), static_cast<long long>(files_),
               FormatBytes(bytesDone).c_str(), FormatBytes(bytes_).c_str(),
               FormatBytes(rate).c_str());
  std::fflush(stream_);
}

void ProgressDisplay::End() {
  if (!open_) return;
  open_ = false;
  if (mode_ == Mode::kTerminal) {
    std::fputc('\n', stream_);
    std::fflush(stream_);
  }
}

}  // namespace publisher
