/*
 * Gathers display changes in a record and later plays them onto the controls. Each setter stores a
 * value and raises its flag, and the flags decide what counts: the merge and the apply skip a
 * value whose flag is down. MergeUiUpdate folds one record into another through the same setters,
 * and ApplyUiUpdates hands the raised items to the controls. Both end with the flags down, so an
 * item is delivered once.
 */
#include "engine/ui_update.h"

namespace engine {

// Setting an item again before the apply replaces it: after 10 and then 25, only 25 reaches the
// bar. The returned reference allows chained calls.
UiUpdate& UiUpdate::SetFilePosition(std::int64_t value) {
  filePosition = value;
  changed.filePosition = true;
  return *this;
}

UiUpdate& UiUpdate::SetFileMax(std::int64_t value) {
  fileMax = value;
  changed.fileMax = true;
  return *this;
}

UiUpdate& UiUpdate::SetTotalPosition(std::int64_t value) {
  totalPosition = value;
  changed.totalPosition = true;
  return *this;
}

UiUpdate& UiUpdate::SetTotalMax(std::int64_t value) {
  totalMax = value;
  changed.totalMax = true;
  return *this;
}

UiUpdate& UiUpdate::SetStatusText(std::string value) {
  statusText = std::move(value);
  changed.statusText = true;
  return *this;
}

UiUpdate& UiUpdate::SetDownloadText(std::string value) {
  downloadText = std::move(value);
  changed.downloadText = true;
  return *this;
}

UiUpdate& UiUpdate::SetSpeedText(std::string value) {
  speedText = std::move(value);
  changed.speedText = true;
  return *this;
}

UiUpdate& UiUpdate::SetStatusTag(int value) {
  statusTag = value;
  changed.statusTag = true;
  return *this;
}

UiUpdate& UiUpdate::SetDownloadVisible(bool value) {
  downloadVisible = value;
  changed.downloadVisible = true;
  return *this;
}

UiUpdate& UiUpdate::SetSpeedVisible(bool value) {
  speedVisible = value;
  changed.speedVisible = true;
  return *this;
}

// A record with nothing raised also gives true.
bool OnlyNumbersChanged(const UiUpdate& update) {
  const UiUpdate::Changed& c = update.changed;
  return !c.statusText && !c.statusTag && !c.downloadVisible && !c.speedVisible;
}

void MergeUiUpdate(UiUpdate& into, UiUpdate& from) {
  UiUpdate::Changed& c = from.changed;
  if (c.filePosition) into.SetFilePosition(from.filePosition);
  if (c.fileMax) into.SetFileMax(from.fileMax);
  if (c.totalPosition) into.SetTotalPosition(from.totalPosition);
  if (c.totalMax) into.SetTotalMax(from.totalMax);
  // Moving leaves the string in `from` unspecified; its flag falls below, so it counts for nothing
  // until it is set again.
  if (c.statusText) into.SetStatusText(std::move(from.statusText));
  if (c.downloadText) into.SetDownloadText(std::move(from.downloadText));
  if (c.speedText) into.SetSpeedText(std::move(from.speedText));
  if (c.statusTag) into.SetStatusTag(from.statusTag);
  if (c.downloadVisible) into.SetDownloadVisible(from.downloadVisible);
  if (c.speedVisible) into.SetSpeedVisible(from.speedVisible);
  c = {};
}

void ApplyUiUpdates(UiUpdate& pending, const UiTargets& ui, TaskbarView* taskbar) {
  UiUpdate::Changed& changed = pending.changed;
  if (changed.filePosition) ui.fileBar->SetPosition(pending.filePosition);
  if (changed.fileMax) ui.fileBar->SetMax(pending.fileMax);
  if (changed.totalPosition) {
    ui.totalBar->SetPosition(pending.totalPosition);
    // Both figures are read back from the bar, because a position can be raised without a new
    // maximum in the record. The taskbar may be null; the control of a raised item may not.
    if (taskbar)
      taskbar->SetProgressValue(static_cast<std::uint64_t>(ui.totalBar->Position()),
                                static_cast<std::uint64_t>(ui.totalBar->Max()));
  }
  if (changed.totalMax) ui.totalBar->SetMax(pending.totalMax);
  if (changed.statusTag) ui.statusLabel->SetTag(pending.statusTag);
  if (changed.statusText) ui.statusLabel->SetText(pending.statusText);
  if (changed.downloadText) ui.downloadLabel->SetText(pending.downloadText);
  if (changed.speedText) ui.speedLabel->SetText(pending.speedText);
  if (changed.downloadVisible) ui.downloadLabel->SetVisible(pending.downloadVisible);
  if (changed.speedVisible) ui.speedLabel->SetVisible(pending.speedVisible);
  changed = {};
}

}  // namespace engine
