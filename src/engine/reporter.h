#pragma once
// What a run shows: the pending display record, the status line by message number, and the
// main-thread calls that apply them. Worker thread; every apply waits until the main thread has
// run it, so the record needs no lock.
#include <cstdint>
#include <string>

#include "engine/ui_update.h"
#include "resources/message_table.h"

namespace engine {

class Reporter {
 public:
  // `ui`, `taskbar` (a slot read at every use) and `messages` must outlive the reporter;
  // `languageBase` is the language of `messages`.
  Reporter(const UiTargets& ui, TaskbarView* const& taskbar, const resources::MessageList& messages,
           int languageBase = resources::kEnglishBase);

  [[nodiscard]] UiUpdate& pending() { return pending_; }
  [[nodiscard]] const UiTargets& ui() const { return ui_; }

  // Message `number` of the current language. Throws platform::Exception
  // ("List index out of bounds (n)") when the table is shorter, which the run's guard shows.
  [[nodiscard]] const std::string& Message(int number) const;
  // Message `number`, or its shipped text where the table stops before it (a program whose
  // string table was written before the message existed).
  [[nodiscard]] std::string MessageOrShipped(int number) const;
  // The status line shows message `number` (tag n), or the message followed by `path` (tag -n).
  void SetStatus(int number);
  void SetStatusWithPath(int number, const std::u16string& path);

  // Has the pending changes applied on the main thread.
  void Apply();
  // Enables or disables the start and full-check buttons on the main thread.
  void ApplyButtonState(bool enabled);
  // The taskbar button's progress state, when the window has a taskbar slot.
  void SetTaskbarState(TaskbarState state);
  // A transfer failed: the "Unable to download..." box with `text`, then status message 3.
  void ReportTransferFailure(const std::string& text);

 private:
  UiTargets ui_;
  TaskbarView* const& taskbar_;
  const resources::MessageList& messages_;
  const int languageBase_;
  UiUpdate pending_;
};

}  // namespace engine
