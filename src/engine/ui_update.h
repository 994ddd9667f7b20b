#pragma once
// Display changes that the worker has asked for and the main thread has not applied yet.
// Only the worker writes the record (between two applies), only ApplyUiUpdates reads and
// clears it, on the main thread, while the worker waits.
#include <cstdint>
#include <string>

#include "engine/ui_port.h"

namespace engine {

struct UiUpdate {
  std::int64_t filePosition = 0;
  std::int64_t fileMax = 0;
  std::int64_t totalPosition = 0;
  std::int64_t totalMax = 0;
  std::string statusText;
  std::string downloadText;
  std::string speedText;
  // The status tag and the two labels' visibility also reach the controls with the next apply.
  int statusTag = 0;
  bool downloadVisible = false;
  bool speedVisible = false;

  struct Changed {
    bool filePosition, fileMax, totalPosition, totalMax;
    bool statusText, downloadText, speedText;
    bool statusTag, downloadVisible, speedVisible;
  } changed{};

  UiUpdate& SetFilePosition(std::int64_t value);
  UiUpdate& SetFileMax(std::int64_t value);
  UiUpdate& SetTotalPosition(std::int64_t value);
  UiUpdate& SetTotalMax(std::int64_t value);
  UiUpdate& SetStatusText(std::string value);
  UiUpdate& SetDownloadText(std::string value);
  UiUpdate& SetSpeedText(std::string value);
  UiUpdate& SetStatusTag(int value);
  UiUpdate& SetDownloadVisible(bool value);
  UiUpdate& SetSpeedVisible(bool value);
};

// The controls one run reports to.
struct UiTargets {
  LabelView* statusLabel = nullptr;
  LabelView* downloadLabel = nullptr;
  LabelView* speedLabel = nullptr;
  ProgressBarView* fileBar = nullptr;
  ProgressBarView* totalBar = nullptr;
  ButtonView* startButton = nullptr;
  ButtonView* checkButton = nullptr;
};

// True when the raised items only move numbers: the bars and the size and speed texts.
[[nodiscard]] bool OnlyNumbersChanged(const UiUpdate& update);
// Moves the raised items of `from` into `into` (later values win) and clears `from`'s flags.
void MergeUiUpdate(UiUpdate& into, UiUpdate& from);

// Applies every raised item in a fixed order (file bar position, file bar maximum, total bar
// position and the taskbar, total bar maximum, status tag and text, download text, speed
// text, label visibility) and clears its flag. Main thread.
void ApplyUiUpdates(UiUpdate& pending, const UiTargets& ui, TaskbarView* taskbar);

}  // namespace engine
