#pragma once
// The run's labels, bars and buttons as terminal output: status lines as they change, and the
// size, speed and total progress as a bar redrawn in place on a terminal or as a plain line at
// most once a second otherwise. Main thread only.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/ui_update.h"
#include "platform/message_box.h"

namespace cli {

class ConsoleUi;

class ConsoleLabel : public engine::LabelView {
 public:
  explicit ConsoleLabel(ConsoleUi& ui) : ui_(ui) {}
  void SetText(const std::string& text) override;
  void SetTag(int tag) override { tag_ = tag; }
  void SetVisible(bool visible) override { visible_ = visible; }
  [[nodiscard]] const std::string& Text() const { return text_; }
  [[nodiscard]] int Tag() const { return tag_; }

 private:
  ConsoleUi& ui_;
  std::string text_;
  int tag_ = 1;
  bool visible_ = true;
};

class ConsoleBar : public engine::ProgressBarView {
 public:
  explicit ConsoleBar(ConsoleUi& ui) : ui_(ui) {}
  void SetPosition(std::int64_t position) override;
  void SetMax(std::int64_t max) override { max_ = max; }
  [[nodiscard]] std::int64_t Position() const override { return position_; }
  [[nodiscard]] std::int64_t Max() const override { return max_; }

 private:
  ConsoleUi& ui_;
  std::int64_t position_ = 0;
  std::int64_t max_ = 100;
};

class ConsoleButton : public engine::ButtonView {
 public:
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  [[nodiscard]] bool Enabled() const { return enabled_; }

 private:
  bool enabled_ = true;
};

class ConsoleUi {
 public:
  // Output goes to `out`; `terminal` selects the redrawn bar.
  ConsoleUi(std::FILE* out, bool terminal);

  [[nodiscard]] engine::UiTargets Targets();
  [[nodiscard]] const ConsoleLabel& Status() const { return status_; }

  // Prints a line of its own, clearing the bar first.
  void PrintLine(std::FILE* stream, const std::string& line);
  // Draws the progress now (at the end of a run).
  void Flush();

  void StatusChanged(const std::string& status);
  void ProgressChanged();

 private:
  void DrawProgress();
  void ClearBar();

  std::FILE* out_;
  const bool terminal_;
  ConsoleLabel status_{*this};
  ConsoleLabel download_{*this};
  ConsoleLabel speed_{*this};
  ConsoleBar fileBar_{*this};
  ConsoleBar totalBar_{*this};
  ConsoleButton start_;
  ConsoleButton check_;
  bool barShown_ = false;
  std::string lastProgressLine_;
  std::string currentItem_;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// Prints boxes as "caption: text" on stderr without tearing the bar.
class ConsoleBoxSink : public platform::MessageBoxSink {
 public:
  explicit ConsoleBoxSink(ConsoleUi& ui) : ui_(ui) {}
  void Show(const platform::BoxMessage& box) override;

 private:
  ConsoleUi& ui_;
};

}  // namespace cli
