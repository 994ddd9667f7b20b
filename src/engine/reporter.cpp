#include "engine/reporter.h"

#include <mutex>
#include <utility>

#include "engine/event_boxes.h"
#include "platform/main_thread.h"
#include "platform/text.h"

namespace engine {

// Numbers handed over and not yet applied, and whether a call to apply them is queued.
struct Reporter::Mailbox {
  std::mutex mutex;
  UiUpdate numbers;
  bool queued = false;

  // Main thread.
  void ApplyNumbers(const UiTargets& ui, TaskbarView* taskbar) {
    UiUpdate taken;
    {
      std::lock_guard lock(mutex);
      MergeUiUpdate(taken, numbers);
      queued = false;
    }
    ApplyUiUpdates(taken, ui, taskbar);
  }
};

Reporter::Reporter(const UiTargets& ui, TaskbarView* const& taskbar,
                   std::shared_ptr<const resources::MessageCatalog> messages, EventSink* events)
    : ui_(ui),
      taskbar_(taskbar),
      messages_(std::move(messages)),
      events_(events),
      mailbox_(std::make_shared<Mailbox>()) {}

Reporter::Reporter(const UiTargets& ui, TaskbarView* const& taskbar,
                   const resources::MessageList& messages, int languageBase)
    : Reporter(ui, taskbar, resources::MessageCatalog::Single(languageBase, messages)) {}

void Reporter::SetStatus(int number) {
  pending_.SetStatusTag(number);
  SetStatusMessage(number, "");
}

void Reporter::SetStatusWithPath(int number, const std::u16string& path) {
  pending_.SetStatusTag(-number);
  SetStatusMessage(number, platform::Utf16ToUtf8(path));
}

void Reporter::SetStatusMessage(int number, std::string part) {
  const int base = messages_->Base();
  std::string text = resources::MessageAt(messages_->Table(base), number) + part;
  pending_.SetStatusText(text);
  status_ = StatusMessage{number, std::move(part), base, std::move(text)};
}

void Reporter::RetranslateStatus() {
  // The text was composed on the worker; a switch that came before it reaches the label would
  // otherwise leave the line in the old language until the next status.
  if (!status_ || !pending_.changed.statusText || pending_.statusText != status_->text) return;
  const int base = messages_->Base();
  if (base == status_->base) return;
  const resources::MessageList& table = messages_->Table(base);
  if (static_cast<std::size_t>(status_->number) < table.size())
    pending_.statusText = table[static_cast<std::size_t>(status_->number)] + status_->part;
}

std::int64_t Reporter::TotalMax() {
  if (pending_.changed.totalMax) return pending_.totalMax;
  if (!totalMax_) {
    std::int64_t max = 0;
    platform::Synchronize([this, &max] { max = ui_.totalBar->Max(); });
    totalMax_ = max;
  }
  return *totalMax_;
}

void Reporter::Apply() {
  if (pending_.changed.totalMax) totalMax_ = pending_.totalMax;
  if (OnlyNumbersChanged(pending_) && !platform::IsMainThread()) {
    std::lock_guard lock(mailbox_->mutex);
    MergeUiUpdate(mailbox_->numbers, pending_);
    if (!mailbox_->queued) {
      mailbox_->queued = true;
      platform::QueueForNextPump([mailbox = mailbox_, ui = ui_, &taskbar = taskbar_] {
        mailbox->ApplyNumbers(ui, taskbar);
      });
    }
    return;
  }
  platform::Synchronize([this] {
    mailbox_->ApplyNumbers(ui_, taskbar_);
    RetranslateStatus();
    ApplyUiUpdates(pending_, ui_, taskbar_);
  });
  status_.reset();
}

void Reporter::ApplyButtonState(bool enabled) {
  platform::Synchronize([this, enabled] {
    ui_.startButton->SetEnabled(enabled);
    ui_.checkButton->SetEnabled(enabled);
  });
}

void Reporter::SetTaskbarState(TaskbarState state) {
  platform::Synchronize([this, state] {
    if (taskbar_) taskbar_->SetProgressState(state);
  });
}

void Reporter::Report(const Event& event) {
  if (events_) {
    events_->Report(event);
    return;
  }
  const int base = messages_->Base();
  ShowEvent(event, messages_->Table(base), base);
}

void Reporter::ReportFailure(const Event& event) {
  Report(event);
  SetStatus(resources::kMsgCouldNotUpdate);
  Apply();
}

}  // namespace engine
