#include "platform/message_box.h"

#include <cstdio>
#include <mutex>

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
  std::shared_ptr<MessageBoxSink> sink = Sink();
  Synchronize([&] { sink->Show(box); });
}

void ShowMessageBox(const BoxMessage& box) {
  ShowMessageBox(box.caption, box.text, box.icon);
}

void ShowException(const std::exception& error) {
  std::string text = error.what();
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  std::string title;
  {
    std::lock_guard lock(sinkMutex);
    title = applicationTitle;
  }
  ShowMessageBox(title, text, BoxIcon::kError);
}

void ConsoleMessageBoxSink::Show(const BoxMessage& box) {
  std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
  std::fflush(stderr);
}

}  // namespace platform
