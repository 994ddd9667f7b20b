#pragma once
// Pieces the benchmarks share: a worker that reports to nothing, a stopwatch, and running
// shell baselines.
#include <chrono>
#include <memory>
#include <string>

#include "engine/downloader_thread.h"

namespace bench {

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  [[nodiscard]] double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Controls that keep nothing, for runs nobody watches.
struct NullUi {
  struct Label : engine::LabelView {
    void SetText(const std::string&) override {}
    void SetTag(int) override {}
    void SetVisible(bool) override {}
  } label;
  struct Bar : engine::ProgressBarView {
    void SetPosition(std::int64_t) override {}
    void SetMax(std::int64_t max) override { max_ = max; }
    std::int64_t Position() const override { return 0; }
    std::int64_t Max() const override { return max_; }
    std::int64_t max_ = 100;
  } bar;
  struct Button : engine::ButtonView {
    void SetEnabled(bool) override {}
  } button;
  [[nodiscard]] engine::UiTargets Targets() {
    return {&label, &label, &label, &bar, &bar, &button, &button};
  }
};

// Runs a shell command and returns its wall time in seconds; exits when it fails.
double TimeShell(const std::string& command);

// "1.23x" style ratio line: `what`, our figure, the baseline's, and the target.
void PrintRatio(const std::string& what, double ours, double baseline, const std::string& unit,
                const std::string& target);

}  // namespace bench
