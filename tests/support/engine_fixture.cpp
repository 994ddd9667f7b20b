#include "engine_fixture.h"

#include "platform/main_thread.h"
#include "platform/process.h"
#include "resources/message_table.h"

namespace testing_support {

void FakeLabel::SetText(const std::string& value) {
  text = value;
  history.push_back(value);
}

BoxRecordingTest::BoxRecordingTest() {
  platform::BindMainThread();
  platform::SetMessageBoxSink(boxes);
}

void BoxRecordingTest::TearDown() {
  // Display calls a worker queued late still run here, while the fixture's fake views exist;
  // the destructors of derived fixtures remove those views before ours runs.
  platform::PumpMainThread();
}

BoxRecordingTest::~BoxRecordingTest() {
  platform::SetMessageBoxSink(std::make_shared<platform::ConsoleMessageBoxSink>());
}

EngineTest::EngineTest() : messages(resources::ShippedMessageTable(resources::kEnglishBase)) {
  platform::SetEndProcessHandler([](int code) { throw platform::ProcessEndRequest{code}; });
}

EngineTest::~EngineTest() {
  platform::SetEndProcessHandler(nullptr);
}

engine::DownloadSettings EngineTest::Settings(const std::string& address) {
  engine::DownloadSettings settings;
  settings.address = address;
  settings.ui = {&status, &download, &speed, &fileBar, &totalBar, &startButton, &checkButton};
  settings.messages = &messages;
  settings.installDir = install.Path();
  settings.stallSeconds = 5;
  return settings;
}

RunOutcome EngineTest::Run(const engine::DownloadSettings& settings) {
  RunOutcome outcome;
  {
    engine::TDownloaderThread worker(mark, taskbar, settings);
    worker.Start();
    worker.WaitFor();
    outcome.finished = worker.finished;
    if (auto fatal = worker.FatalException()) {
      try {
        std::rethrow_exception(fatal);
      } catch (const platform::ProcessEndRequest& end) {
        outcome.endedProcess = end.code;
      }
    }
  }
  platform::PumpMainThread();
  outcome.statusTag = status.tag_;
  outcome.statusText = status.text;
  return outcome;
}

std::unique_ptr<engine::TDownloaderThread> EngineTest::IdleWorker(
    const engine::DownloadSettings& settings) {
  return std::make_unique<engine::TDownloaderThread>(mark, taskbar, settings);
}

}  // namespace testing_support
