/*
 * Prepares the process for a fuzz target on the first call; the static's initialiser is skipped
 * afterwards, so SetUpOnce can run for each input.
 */
#include "fuzz_support.h"

#include <memory>

#include "platform/main_thread.h"
#include "platform/message_box.h"

namespace fuzz {
namespace {

class SilentBoxes : public platform::MessageBoxSink {
 public:
  void Show(const platform::BoxMessage&) override {}
};

}  // namespace

void SetUpOnce() {
  static const bool done = [] {
    platform::BindMainThread();
    platform::SetMessageBoxSink(std::make_shared<SilentBoxes>());
    return true;
  }();
  (void)done;
}

}  // namespace fuzz
