/*
 * Builds message boxes and hands them to one replaceable sink, which runs on the main thread
 * through Synchronize. One mutex guards the sink and the application title; both are copied out
 * under it, so it is not held while a box is up.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <mutex>

#include "platform/file_system.h"
#include "platform/main_thread.h"

namespace platform {
namespace {

std::mutex sinkMutex;
std::shared_ptr<MessageBoxSink> currentSink = std::make_shared<ConsoleMessageBoxSink>();
std::string applicationTitle = "Updater";

std::shared_ptr<MessageBoxSink> Sink() {
  std::lock_guard lock(sinkMutex);
  return currentSink;
}

}  // namespace

std::optional<int> CaptionErrorNumber(std::string_view caption) {
  // Nine digits reach at most 999999999, which fits a 32-bit int; a tenth could overflow.
  if (caption.empty() || caption.size() > 9) return std::nullopt;
  int number = 0;
  for (const char c : caption) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

std::string TextWithErrorWords(const BoxMessage& box, const std::string& locale) {
  const std::optional<int> number = CaptionErrorNumber(box.caption);
  if (!number) return box.text;
  const std::string words = ErrorText(*number, locale);
  return box.text.empty() ? words : box.text + "\n\n" + words;
}

void SetMessageBoxSink(std::shared_ptr<MessageBoxSink> sink) {
  std::lock_guard lock(sinkMutex);
  currentSink = std::move(sink);
}

void SetApplicationTitle(const std::string& title) {
  std::lock_guard lock(sinkMutex);
  applicationTitle = title;
}

void ShowMessageBox(const std::string& caption, const std::string& text, BoxIcon icon) {
  BoxMessage box{caption, text, icon};
  // This copy keeps the sink alive if another replaces it while the box is up.
  std::shared_ptr<MessageBoxSink> sink = Sink();
  Synchronize([&] { sink->Show(box); });
}

void ShowMessageBox(const BoxMessage& box) {
  ShowMessageBox(box.caption, box.text, box.icon);
}

BoxMessage ExceptionBox(std::string_view message) {
  std::string text(message);
  // Compares byte values: "Failed" becomes "Failed.", while "Failed!" stays, as '!' sorts below
  // '.'. The unsigned cast makes bytes from 0x80 up, as in UTF-8 letters, count as above it.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  std::string title;
  {
    std::lock_guard lock(sinkMutex);
    title = applicationTitle;
  }
  return {std::move(title), std::move(text), BoxIcon::kError};
}

void ShowException(const std::exception& error) {
  ShowMessageBox(ExceptionBox(error.what()));
}

void ConsoleMessageBoxSink::Show(const BoxMessage& box) {
  std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
  std::fflush(stderr);
}

}  // namespace platform
