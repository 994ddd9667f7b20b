#pragma once
// Message boxes without an owner window. Where they appear is decided by the program: the
// window shows dialogs, the console prints "caption: text" on stderr, tests record them.
// A box raised on another thread is shown on the main thread, and the caller waits until it
// has been dismissed.
#include <exception>
#include <memory>
#include <string>

namespace platform {

enum class BoxIcon { kNone, kError, kWarning };

struct BoxMessage {
  std::string caption;
  std::string text;
  BoxIcon icon = BoxIcon::kNone;
};

class MessageBoxSink {
 public:
  virtual ~MessageBoxSink() = default;
  // Runs on the main thread; returns when the box has been dismissed.
  virtual void Show(const BoxMessage& box) = 0;
};

// Installs the sink for the whole process; the default prints to stderr.
void SetMessageBoxSink(std::shared_ptr<MessageBoxSink> sink);

void ShowMessageBox(const std::string& caption, const std::string& text, BoxIcon icon);
// The same for a box that a loader described and its caller decided to show.
void ShowMessageBox(const BoxMessage& box);

// The application's standard exception box: caption is the application title, text the
// exception's message with a full stop added when it does not end in one.
void ShowException(const std::exception& error);
void SetApplicationTitle(const std::string& title);

// Prints "caption: text" on stderr.
class ConsoleMessageBoxSink : public MessageBoxSink {
 public:
  void Show(const BoxMessage& box) override;
};

}  // namespace platform
