/*
 * Turns label and bar updates into terminal output. Targets() hands out pointers into the
 * ConsoleUi, so it must outlive their use. The status label leads to StatusChanged; the other
 * labels and both bars lead to ProgressChanged, which limits how often DrawProgress writes.
 * barShown_ records that an unfinished line stands on the terminal, which PrintLine has to clear
 * first.
 */
#include "apps/cli/console_ui.h"

#include <algorithm>

#include "platform/text.h"

namespace cli {
namespace {

constexpr int kBarWidth = 30;

}  // namespace

void ConsoleLabel::SetText(const std::string& text) {
  text_ = text;
  if (this == &ui_.Status())
    ui_.StatusChanged(text);
  else
    ui_.ProgressChanged();
}

void ConsoleBar::SetPosition(std::int64_t position) {
  position_ = position;
  ui_.ProgressChanged();
}

ConsoleUi::ConsoleUi(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

engine::UiTargets ConsoleUi::Targets() {
  return {&status_, &download_, &speed_, &fileBar_, &totalBar_, &start_, &check_};
}

void ConsoleUi::ClearBar() {
  if (!barShown_) return;
  std::fputs("\r\033[K", out_);
  barShown_ = false;
}

void ConsoleUi::PrintLine(std::FILE* stream, const std::string& line) {
  ClearBar();
  // Flushed before the other stream is written, so that output to stderr can't overtake the
  // clearing of the bar.
  std::fflush(out_);
  std::fprintf(stream, "%s\n", line.c_str());
  std::fflush(stream);
}

void ConsoleUi::StatusChanged(const std::string& status) {
  // A status may carry a path from the server.
  const std::string text = platform::EscapeControls(status);
  // On a terminal the file being fetched rides on the bar instead of scrolling past.
  if (terminal_ && status_.Tag() < 0) {
    currentItem_ = text;
    ProgressChanged();
    return;
  }
  currentItem_.clear();
  if (!text.empty()) PrintLine(out_, text);
}

void ConsoleUi::ProgressChanged() {
  const auto now = std::chrono::steady_clock::now();
  const auto interval = terminal_ ? std::chrono::milliseconds(100) : std::chrono::seconds(1);
  // A skipped update isn't lost: the labels and bars keep their values for the next draw, and
  // Flush draws without this wait.
  if (now - lastDraw_ < interval) return;
  lastDraw_ = now;
  DrawProgress();
}

void ConsoleUi::Flush() {
  DrawProgress();
}

void ConsoleUi::DrawProgress() {
  if (download_.Text().empty()) return;
  std::string line = download_.Text();
  if (!speed_.Text().empty()) line += "  " + speed_.Text();
  if (!terminal_) {
    // Repeated updates with the same text print one line.
    if (line != lastProgressLine_) std::fprintf(out_, "%s\n", line.c_str());
    lastProgressLine_ = line;
    std::fflush(out_);
    return;
  }
  // A maximum below 1 becomes 1, which avoids dividing by zero. Position 45 of 90 gives 45 * 30 /
  // 90 = 15 filled cells and 15 dashes.
  const std::int64_t max = std::max<std::int64_t>(totalBar_.Max(), 1);
  const std::int64_t position = std::clamp<std::int64_t>(totalBar_.Position(), 0, max);
  const int filled = static_cast<int>(position * kBarWidth / max);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kBarWidth - filled), '-');
  if (!currentItem_.empty()) line += "  " + currentItem_;
  std::fprintf(out_, "\r\033[K[%s] %s", bar.c_str(), line.c_str());
  std::fflush(out_);
  barShown_ = true;
}

void ConsoleBoxSink::Show(const platform::BoxMessage& box) {
  // Box texts carry paths and replies from the server; line feeds separate their parts.
  ui_.PrintLine(stderr, platform::EscapeControls(box.caption) + ": " +
                            platform::EscapeControls(box.text, true));
}

}  // namespace cli
