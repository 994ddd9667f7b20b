/*
 * Lets a test drive the update engine against fake controls. The base fixture makes the test's
 * thread the main thread and records message boxes; the engine fixture builds settings that point
 * at its fakes, then runs a whole worker or hands out its pieces.
 */
#include "engine_fixture.h"

#include "platform/main_thread.h"
#include "resources/message_catalog.h"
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
  // The box sink is global to the program, so a console sink replaces the recording one for
  // whatever runs after this test.
  platform::SetMessageBoxSink(std::make_shared<platform::ConsoleMessageBoxSink>());
}

EngineTest::EngineTest() : messages(resources::ShippedMessageTable(resources::kEnglishBase)) {}

EngineTest::~EngineTest() = default;

engine::DownloadSettings EngineTest::Settings(const std::string& address) {
  engine::DownloadSettings settings;
  settings.address = address;
  // The settings hold pointers to the fixture's own fakes, so they must not be used after the
  // fixture is gone.
  settings.ui = {&status, &download, &speed, &fileBar, &totalBar, &startButton, &checkButton};
  settings.messages = resources::MessageCatalog::Single(resources::kEnglishBase, messages);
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
    outcome.finished = worker.reachedFinish();
    // A failed download stage ends a program as its Close button does.
    if (worker.end() == engine::RunEnd::kDownloadFailed) outcome.endedProcess = 0;
  }
  // Display calls still queued when the worker ended run here; reading the status before this
  // could miss its last text.
  platform::PumpMainThread();
  outcome.statusTag = status.tag_;
  outcome.statusText = status.text;
  return outcome;
}

// Members are built in their declared order: the reporter, transfer and folder read the stage's
// own copy of the settings, so that comes first.
EngineTest::Stage::Stage(const engine::DownloadSettings& runSettings,
                         engine::TaskbarView* const& taskbar)
    : settings(runSettings),
      reporter(settings.ui, taskbar, settings.messages, settings.events),
      transfer(
          {settings.skipPeerVerification, settings.skipHostVerification, settings.stallSeconds}),
      installFolder(settings.installDir),
      writer(reporter, counters, installFolder) {
  if (!transfer.Open()) ADD_FAILURE() << "no transfer handle";
  if (installFolder.Open() != 0) ADD_FAILURE() << "no install folder";
}

std::unique_ptr<EngineTest::Stage> EngineTest::StagePieces(
    const engine::DownloadSettings& settings) {
  return std::make_unique<Stage>(settings, taskbar);
}

}  // namespace testing_support
