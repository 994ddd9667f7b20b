#pragma once
// Message boxes without an owner window. Where they appear is decided by the program: the
// window shows dialogs, the console prints "caption: text" on stderr, tests record them.
// A box raised on another thread is shown on the main thread, and the caller waits until it
// has been dismissed.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class BoxIcon { kNone, kError, kWarning, kInformation };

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

// A caption of one to nine digits is a system error number: failed file operations name their
// failure so ("26"). Nothing for any other caption.
[[nodiscard]] std::optional<int> CaptionErrorNumber(std::string_view caption);
// The text a box on the screen shows: under an error-number caption the system's words for the
// number follow, in the messages of `locale` (see ErrorText), after a blank line:
// "FILE IN USE!\n\n...try again!\n\nText file busy".
[[nodiscard]] std::string TextWithErrorWords(const BoxMessage& box, const std::string& locale);

// Installs the sink for the whole process; the default prints to stderr.
void SetMessageBoxSink(std::shared_ptr<MessageBoxSink> sink);

void ShowMessageBox(const std::string& caption, const std::string& text, BoxIcon icon);
// The same for a box that a loader described and its caller decided to show.
void ShowMessageBox(const BoxMessage& box);

// The application's standard exception box: caption is the application title, text the
// exception's message with a full stop added when it does not end in one.
[[nodiscard]] BoxMessage ExceptionBox(std::string_view message);
void ShowException(const std::exception& error);
void SetApplicationTitle(const std::string& title);

// Prints "caption: text" on stderr.
class ConsoleMessageBoxSink : public MessageBoxSink {
 public:
  void Show(const BoxMessage& box) override;
};

}  // namespace platform
