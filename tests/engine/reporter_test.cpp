// How the worker's display changes reach the window: numbers without waiting, the latest ones
// only, and everything else after them, waiting for the main thread.
#include "engine/reporter.h"

#include <future>
#include <map>
#include <memory>
#include <thread>

#include "engine_fixture.h"
#include "platform/main_thread.h"
#include "platform/text.h"
#include "resources/message_catalog.h"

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

// The worker composes a status line before the main thread takes it; a language switch in
// between shows it in the new language, as the window shows every line after a switch.
TEST_F(ReporterTest, AStatusComposedBeforeALanguageSwitchArrivesInTheNewLanguage) {
  const std::string path = "data\\a.pak";
  struct Case {
    const char* name;
    int composedIn, shownIn;
    bool withPath;
    bool textReplaced;  // the stage set another text after the message
    std::string expected;
  };
  const Case cases[] = {
      {"to the second language", 0, 100, false, false, "يمكنك أن تبدأ اللعبة"},
      {"with a path", 0, 100, true, false, "تحميل %s" + path},
      {"back to English", 100, 0, true, false, "Downloading " + path},
      {"no switch", 100, 100, false, false, "يمكنك أن تبدأ اللعبة"},
      {"a text that is no message", 0, 100, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto languages = std::make_shared<resources::MessageCatalog>(
        std::map<int, resources::MessageList>{{0, resources::ShippedMessageTable(0)},
                                              {100, resources::ShippedMessageTable(100)}},
        c.composedIn);
    Reporter reporter(Settings("http://127.0.0.1:1/").ui, taskbar, languages);
    std::promise<void> composed;
    std::thread worker([&] {
      if (c.withPath)
        reporter.SetStatusWithPath(resources::kMsgDownloading, platform::Utf8ToUtf16(path));
      else
        reporter.SetStatus(resources::kMsgDownloadComplete);
      if (c.textReplaced) reporter.pending().SetStatusText("");
      composed.set_value();
      reporter.Apply();  // waits for the main thread
    });
    composed.get_future().wait();
    languages->Select(c.shownIn);  // a language button, before the main thread takes the line
    const int tag = c.withPath ? -resources::kMsgDownloading : resources::kMsgDownloadComplete;
    while (status.tag_ != tag) platform::WaitAndPumpMainThread(100ms);
    worker.join();
    EXPECT_EQ(status.text, c.expected);
    status.tag_ = 1;
  }
}

}  // namespace
}  // namespace engine
