#pragma once
// Message boxes of the window on Windows: the system's MessageBoxW without an owner, with the
// box's icon, task-modal on the calling (main) thread; other threads reach it through
// platform::ShowMessageBox, which waits.
#include <functional>
#include <string>

#include "platform/message_box.h"

namespace ui::win32 {

class Win32MessageBoxSink : public platform::MessageBoxSink {
 public:
  void Show(const platform::BoxMessage& box) override;
  // Run on the main thread around every box: the window shows its latest frame before it and
  // holds its main-thread calls while the box's own loop runs.
  void AroundShow(std::function<void()> before, std::function<void()> after) {
    before_ = std::move(before);
    after_ = std::move(after);
  }
  // Whose messages name error numbers (resources::MessageLocale); asked at every box.
  void UseLocale(std::function<std::string()> locale) { locale_ = std::move(locale); }

 private:
  std::function<void()> before_, after_;
  std::function<std::string()> locale_;
};

}  // namespace ui::win32
