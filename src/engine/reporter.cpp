#include "engine/reporter.h"

#include <mutex>

#include "platform/exception.h"
#include "platform/main_thread.h"
#include "platform/message_box.h"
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
                   const resources::MessageList& messages, int languageBase)
    : ui_(ui),
      taskbar_(taskbar),
      messages_(messages),
      languageBase_(languageBase),
      mailbox_(std::make_shared<Mailbox>()) {}

const std::string& Reporter::Message(int number) const {
  if (number < 0 || static_cast<std::size_t>(number) >= messages_.size())
    throw platform::Exception("List index out of bounds (" + std::to_string(number) + ")");
  return messages_[static_cast<std::size_t>(number)];
}

std::string Reporter::MessageOrShipped(int number) const {
  return resources::MessageText(messages_, languageBase_, number);
}

void Reporter::SetStatus(int number) {
  pending_.SetStatusTag(number).SetStatusText(Message(number));
}

void Reporter::SetStatusWithPath(int number, const std::u16string& path) {
  pending_.SetStatusTag(-number).SetStatusText(Message(number) + platform::Utf16ToUtf8(path));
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
    ApplyUiUpdates(pending_, ui_, taskbar_);
  });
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

void Reporter::ReportTransferFailure(const std::string& text) {
  pending_.SetStatusTag(resources::kMsgCouldNotUpdate);
  platform::ShowMessageBox("Unable to download...", text, platform::BoxIcon::kError);
  SetStatus(resources::kMsgCouldNotUpdate);
  Apply();
}

}  // namespace engine
