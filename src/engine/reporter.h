#pragma once
// What a run shows: the pending display record, the status line by message number, and the
// main-thread calls that apply them. Worker thread.
//
// A download changes its bars and size texts with every chunk. Such number-only changes are
// handed to the main thread without waiting: they gather in a mailbox that one queued call
// applies at the window's next frame, so the worker never waits for the window on them, the
// window is not woken for each chunk, and it draws only the latest numbers. Everything else
// (status, visibility, buttons, boxes) waits for the main thread, and comes after the numbers
// handed over earlier: the main thread runs queued and waited-for calls in the order they came.
//
// It is also the run's one way to tell the player something: stages report events to it
// (events.h), which it shows as their boxes (event_boxes.h) or hands to the program's own sink.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/events.h"
#include "engine/ui_update.h"
#include "resources/message_catalog.h"

namespace engine {

class Reporter final : public EventSink {
 public:
  // `ui` and `taskbar` (a slot read at every use) must outlive the reporter. Messages come in
  // the language current in `messages` when they are read; the window may switch it meanwhile.
  // Events go to `events` where one is given (it must outlive the reporter), otherwise they are
  // shown as their boxes.
  Reporter(const UiTargets& ui, TaskbarView* const& taskbar,
           std::shared_ptr<const resources::MessageCatalog> messages, EventSink* events = nullptr);
  // Messages in one language only, the language at `languageBase`; `messages` is copied.
  Reporter(const UiTargets& ui, TaskbarView* const& taskbar, const resources::MessageList& messages,
           int languageBase = resources::kEnglishBase);

  [[nodiscard]] UiUpdate& pending() { return pending_; }
  [[nodiscard]] const UiTargets& ui() const { return ui_; }

  // The status line shows message `number` (tag n), or the message followed by `path` (tag -n).
  // Throws platform::Exception ("List index out of bounds (n)") when the table is shorter,
  // which the run's guard shows.
  // A language switch between these and the next Apply shows the message in the new language.
  void SetStatus(int number);
  void SetStatusWithPath(int number, const std::u16string& path);

  // Has the pending changes applied on the main thread.
  void Apply();
  // The total bar's maximum as this run last asked for it; before any such request, the
  // bar's own, read on the main thread (number changes reach the bar without the worker
  // waiting, so the worker never reads it directly).
  [[nodiscard]] std::int64_t TotalMax();
  // Enables or disables the start and full-check buttons on the main thread.
  void ApplyButtonState(bool enabled);
  // The taskbar button's progress state, when the window has a taskbar slot.
  void SetTaskbarState(TaskbarState state);
  // Any thread; returns once the event has been shown.
  void Report(const Event& event) override;
  // A failure that ends the stage: the event, then status message 3.
  void ReportFailure(const Event& event);

 private:
  // The message the pending status text shows, as composed in the language at `base`.
  struct StatusMessage {
    int number;
    std::string part;
    int base;
    std::string text;
  };
  void SetStatusMessage(int number, std::string part);
  // Main thread: the pending status text in the language current now.
  void RetranslateStatus();

  UiTargets ui_;
  TaskbarView* const& taskbar_;
  const std::shared_ptr<const resources::MessageCatalog> messages_;
  EventSink* const events_;
  UiUpdate pending_;
  std::optional<StatusMessage> status_;
  std::optional<std::int64_t> totalMax_;
  struct Mailbox;
  std::shared_ptr<Mailbox> mailbox_;  // shared with the queued call, which may outlive a run
};

}  // namespace engine
