#pragma once
// The few things the engine asks of the window's controls. The window implements them with
// its skinned controls, the console with text, the tests with recording fakes. Every call is
// made on the main thread.
#include <cstdint>
#include <string>

namespace engine {

class LabelView {
 public:
  virtual ~LabelView() = default;
  virtual void SetText(const std::string& text) = 0;
  // The status line's tag names the message it shows: n, or -n when a path follows it.
  virtual void SetTag(int tag) = 0;
  virtual void SetVisible(bool visible) = 0;
};

class ProgressBarView {
 public:
  virtual ~ProgressBarView() = default;
  virtual void SetPosition(std::int64_t position) = 0;
  virtual void SetMax(std::int64_t max) = 0;
  [[nodiscard]] virtual std::int64_t Position() const = 0;
  [[nodiscard]] virtual std::int64_t Max() const = 0;
};

class ButtonView {
 public:
  virtual ~ButtonView() = default;
  virtual void SetEnabled(bool enabled) = 0;
};

enum class TaskbarState { kNoProgress, kNormal };

// The taskbar button's progress; systems without one leave the window's slot empty.
class TaskbarView {
 public:
  virtual ~TaskbarView() = default;
  virtual void SetProgressValue(std::uint64_t completed, std::uint64_t total) = 0;
  virtual void SetProgressState(TaskbarState state) = 0;
};

}  // namespace engine
