#pragma once
// Records the message boxes a test raises instead of printing them.
#include <memory>
#include <vector>

#include "platform/main_thread.h"
#include "platform/message_box.h"

namespace fixtures {

class MessageBoxRecorder : public platform::MessageBoxSink {
 public:
  void Show(const platform::BoxMessage& box) override { boxes.push_back(box); }
  std::vector<platform::BoxMessage> boxes;
};

// Installs a recorder for the life of the object and makes this thread the main thread.
class RecordedBoxes {
 public:
  RecordedBoxes() : recorder_(std::make_shared<MessageBoxRecorder>()) {
    platform::BindMainThread();
    platform::SetMessageBoxSink(recorder_);
  }
  ~RecordedBoxes() {
    platform::SetMessageBoxSink(std::make_shared<platform::ConsoleMessageBoxSink>());
  }
  const std::vector<platform::BoxMessage>& Boxes() const { return recorder_->boxes; }

 private:
  std::shared_ptr<MessageBoxRecorder> recorder_;
};

}  // namespace fixtures
