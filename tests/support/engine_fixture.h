#pragma once
// A fixture for tests that run the update engine: this thread is the main thread, boxes are
// recorded, and the controls are fakes that keep what they were told.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/downloader_thread.h"
#include "engine/event_boxes.h"
#include "engine/transfer.h"
#include "test_support.h"

namespace testing_support {

class FakeLabel : public engine::LabelView {
 public:
  void SetText(const std::string& text) override;
  void SetTag(int tag) override { tag_ = tag; }
  void SetVisible(bool visible) override { visible_ = visible; }
  std::string text;
  std::vector<std::string> history;  // every text set, in order
  int tag_ = 1;
  bool visible_ = true;
};

class FakeBar : public engine::ProgressBarView {
 public:
  void SetPosition(std::int64_t position) override { position_ = position; }
  void SetMax(std::int64_t max) override { max_ = max; }
  std::int64_t Position() const override { return position_; }
  std::int64_t Max() const override { return max_; }
  std::int64_t position_ = 0;
  std::int64_t max_ = 100;
};

class FakeButton : public engine::ButtonView {
 public:
  void SetEnabled(bool enabled) override { history.push_back(enabled); }
  std::vector<bool> history;
};

struct RunOutcome {
  bool finished = false;            // the run reached its finish
  std::optional<int> endedProcess;  // the run's end makes a program exit with this code
  int statusTag = 0;
  std::string statusText;
};

// This thread is the main thread and message boxes are recorded.
class BoxRecordingTest : public ::testing::Test {
 protected:
  BoxRecordingTest();
  ~BoxRecordingTest() override;
  void TearDown() override;
  std::shared_ptr<RecordingBoxes> boxes = std::make_shared<RecordingBoxes>();
};

class EngineTest : public BoxRecordingTest {
 protected:
  EngineTest();
  ~EngineTest() override;

  // Settings for a run of `install` against `address`, reporting to this fixture's fakes.
  engine::DownloadSettings Settings(const std::string& address);
  // Runs one update to its end, pumping the main thread meanwhile.
  RunOutcome Run(const engine::DownloadSettings& settings);
  // A reporter to this fixture's fakes, for the stages that only report.
  [[nodiscard]] engine::Reporter NewReporter() {
    return engine::Reporter(Settings("http://127.0.0.1:1/").ui, taskbar, messages);
  }
  // The pieces a worker owns, for calling stage routines on this thread.
  struct Stage {
    Stage(const engine::DownloadSettings& settings, engine::TaskbarView* const& taskbar);
    [[nodiscard]] engine::Downloader downloader() {
      return {transfer, writer, reporter, counters, settings.address, verifiedKey};
    }
    engine::DownloadSettings settings;
    // The key the stages take the manifest as verified with; nothing: read unsigned.
    std::optional<std::string> verifiedKey;
    engine::Reporter reporter;
    engine::TransferCounters counters;
    engine::HttpTransfer transfer;
    engine::InstallFolder installFolder;
    engine::StreamWriter writer;
  };
  std::unique_ptr<Stage> StagePieces(const engine::DownloadSettings& settings);

  ScratchDir install;
  // The English table that Settings and NewReporter take a copy of.
  std::vector<std::string> messages;
  double mark = 0;
  engine::TaskbarView* taskbar = nullptr;
  FakeLabel status, download, speed;
  FakeBar fileBar, totalBar;
  FakeButton startButton, checkButton;
};

}  // namespace testing_support
