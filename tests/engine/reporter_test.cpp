// How the worker's display changes reach the window: numbers without waiting, the latest ones
// only, and everything else after them, waiting for the main thread.
#include "engine/reporter.h"

#include <future>
#include <thread>

#include "engine_fixture.h"
#include "platform/main_thread.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

class ReporterTest : public testing_support::EngineTest {};

TEST_F(ReporterTest, NumbersDoNotWaitForTheWindowAndAStatusComesAfterThem) {
  Reporter reporter = NewReporter();
  std::promise<void> numbersSent;
  std::thread worker([&] {
    for (int i = 1; i <= 1000; ++i) {
      reporter.pending().SetTotalPosition(i).SetDownloadText(std::to_string(i));
      reporter.Apply();
    }
    numbersSent.set_value();
    reporter.pending().SetStatusText("done").SetStatusTag(6);
    reporter.Apply();  // waits for the main thread
  });
  // Nothing pumps the main thread here: a worker that waited on a number would never get on.
  const bool sent = numbersSent.get_future().wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(sent) << "the worker waited for the window on numbers";
  EXPECT_TRUE(download.history.empty());

  while (status.text != "done") platform::WaitAndPumpMainThread(100ms);
  worker.join();
  // One queued hand-over carried the latest numbers, before the status.
  EXPECT_EQ(download.history, std::vector<std::string>{"1000"});
  EXPECT_EQ(totalBar.Position(), 1000);
  EXPECT_EQ(status.tag_, 6);
}

}  // namespace
}  // namespace engine
