// The parts of the stream writer that decide without a transfer: how far a file of unknown
// length may write on the disk, and what the answer to a request for the rest means.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "engine/disk_budget.h"
#include "engine/range_request.h"
#include "platform/disk_space.h"

namespace engine {
namespace {

constexpr std::uint64_t kMB = 1'000'000;

// While it lives, the disk answers with the next of `answers` (the last one again once they run
// out), as it would after the writes in between, and counts the questions.
class ScriptedDisk {
 public:
  explicit ScriptedDisk(std::vector<std::optional<std::uint64_t>> answers)
      : answers_(std::move(answers)) {
    platform::SetFreeDiskSpaceForTesting([this](const std::string&) {
      const std::size_t at = std::min(asked, answers_.size() - 1);
      ++asked;
      return answers_[at];
    });
  }
  ~ScriptedDisk() { platform::SetFreeDiskSpaceForTesting(nullptr); }
  ScriptedDisk(const ScriptedDisk&) = delete;
  ScriptedDisk& operator=(const ScriptedDisk&) = delete;

  std::size_t asked = 0;

 private:
  std::vector<std::optional<std::uint64_t>> answers_;
};

TEST(DiskBudget, AsksTheDiskOnlyEveryFewMegabytesOrNearTheReserve) {
  struct Write {
    std::size_t size;
    bool allowed;
    std::size_t asked;  // questions so far
  };
  struct Case {
    const char* name;
    std::vector<std::optional<std::uint64_t>> answers;
    std::vector<Write> writes;
  } cases[] = {
      {"plenty: one question for several blocks, another after the recheck distance",
       {kDiskReserve + 100 * kMB},
       {{3 * kMB, true, 1}, {3 * kMB, true, 1}, {3 * kMB, true, 2}}},
      {"the reserve is never written into",
       {kDiskReserve + 2 * kMB, kDiskReserve},
       {{kMB, true, 1}, {kMB, true, 1}, {1, false, 2}}},
      {"space freed meanwhile is seen before refusing",
       {kDiskReserve + kMB, kDiskReserve + 50 * kMB},
       {{kMB, true, 1}, {kMB, true, 2}}},
      {"a disk that cannot tell leaves it to the write", {std::nullopt}, {{50 * kMB, true, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDisk disk(c.answers);
    const std::string folder = "install";
    DiskBudget budget(folder);
    for (const Write& write : c.writes) {
      EXPECT_EQ(budget.Allows(write.size), write.allowed) << write.size;
      if (write.allowed) budget.Spend(write.size);
      EXPECT_EQ(disk.asked, write.asked) << write.size;
    }
  }
}

TEST(DiskBudget, ARestartAsksAgain) {
  ScriptedDisk disk({kDiskReserve + 100 * kMB});
  const std::string folder = "install";
  DiskBudget budget(folder);
  ASSERT_TRUE(budget.Allows(1));
  budget.Restart();
  ASSERT_TRUE(budget.Allows(1));
  EXPECT_EQ(disk.asked, 2u);
}

TEST(RangeResume, TheFirstChunkJudgesTheAnswer) {
  using Verdict = RangeResume::Verdict;
  struct Case {
    const char* name;
    RangeAnswer answer;
    Verdict verdict;
    std::uint64_t keptAfter;
    bool refused;
  } cases[] = {
      {"the rest from the asked byte", {206, 4096}, Verdict::kRest, 4096, false},
      {"the whole file", {200, std::nullopt}, Verdict::kWholeFile, 0, false},
      {"a range from elsewhere", {206, 100}, Verdict::kRefused, 0, true},
      {"a range without Content-Range", {206, std::nullopt}, Verdict::kRefused, 0, true},
      {"no such range", {416, std::nullopt}, Verdict::kRefused, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RangeResume resume;
    resume.Keep(4096);
    resume.Expect(c.answer);
    EXPECT_EQ(resume.Settle(), c.verdict);
    EXPECT_EQ(resume.keptBytes(), c.keptAfter);
    EXPECT_EQ(resume.refused(), c.refused);
    // Judged once: later chunks of the same body go on as they are.
    EXPECT_EQ(resume.Settle(), Verdict::kNone);
  }
}

TEST(RangeResume, ABodyThatEndedIsNotJudgedAndAResetForgetsAll) {
  RangeAnswer answer{416, std::nullopt};
  RangeResume resume;
  resume.Keep(10);
  resume.Expect(answer);
  resume.EndBody();
  EXPECT_EQ(resume.Settle(), RangeResume::Verdict::kNone);
  EXPECT_EQ(resume.keptBytes(), 10u);

  resume.Expect(answer);
  ASSERT_EQ(resume.Settle(), RangeResume::Verdict::kRefused);
  resume.Reset();
  EXPECT_FALSE(resume.refused());
  EXPECT_EQ(resume.keptBytes(), 0u);
}

}  // namespace
}  // namespace engine
