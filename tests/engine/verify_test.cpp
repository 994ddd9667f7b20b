/*
 * Checks how VerifyFiles cuts a manifest list down, in place, to the entries that must be fetched,
 * and how HashFile digests a larger file. Most tests build entries and local files through
 * Prepare, call VerifyFiles with a quick flag, a mark and a stop callback, then compare the
 * remaining paths in order. A list with something to fetch ends with an end entry, which Paths
 * shows as "<end>". The returned total sums the sizes of the entries to fetch.
 */
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <bit>
#include <filesystem>
#include <functional>
#include <optional>

#include "engine/checker.h"
#include "engine_fixture.h"
#include "platform/text.h"
#include "unreadable_file.h"

namespace engine {
namespace {

using testing_support::Md5Hex;
using testing_support::WriteFile;

// The callback answers whether to stop, so false lets the check run to its end.
const std::function<bool()> kGoOn = [] { return false; };

std::int64_t Bits(double value) {
  return std::bit_cast<std::int64_t>(value);
}

// The manifest lists the MD5 of published, while onDisk is what the install folder holds; a row
// where they differ must fail a hash check.
struct LocalCase {
  const char* path;
  const char* published;
  const char* onDisk;  // nullptr: the file does not exist
  bool critical = false;
  bool once = false;
  // Equals the mark used by the full and quick mode tests, so a row is not newer unless it sets
  // its own stamp.
  double timestamp = 5.0;
};

class VerifyTest : public testing_support::EngineTest {
 protected:
  // Writes the local files and returns the manifest entries in path order.
  std::vector<File> Prepare(const std::vector<LocalCase>& cases) {
    std::vector<File> list;
    for (const LocalCase& c : cases) {
      if (c.onDisk) WriteFile(install / c.path, c.onDisk);
      list.emplace_back(c.critical, c.once, platform::Utf8ToUtf16(c.path), Md5Hex(c.published), 100,
                        Bits(c.timestamp));
    }
    return list;
  }

  static std::vector<std::string> Paths(const std::vector<File>& list) {
    std::vector<std::string> paths;
    for (const File& entry : list)
      paths.push_back(entry.IsEnd() ? "<end>" : platform::Utf16ToUtf8(entry.path));
    return paths;
  }
};

const std::vector<LocalCase> kFolder = {
    {"changed", "new", "old"},
    {"critical-changed", "new", "old", true, false, 1.0},
    {"critical-same", "same", "same", true, false, 1.0},
    {"missing", "new", nullptr},
    {"newer-same", "same", "same", false, false, 5.5},
    {"once-changed", "new", "old", false, true},
    {"once-missing", "new", nullptr, false, true},
    {"same", "same", "same"},
};

// "once-changed" stays out of the result although its content differs: a once file is fetched only
// when it is missing.
TEST_F(VerifyTest, FullModeHashesEveryExistingFileButOnceFiles) {
  std::vector<File> list = Prepare(kFolder);
  auto reporter = NewReporter();
  const auto totalBytes = VerifyFiles(reporter, install.Path(), list, false, 5.0, kGoOn);
  EXPECT_EQ(Paths(list), (std::vector<std::string>{"critical-changed", "changed", "missing",
                                                   "once-missing", "<end>"}));
  // Prepare gives each entry size 100, so four entries make 400; the end entry adds nothing.
  EXPECT_EQ(totalBytes, 400);
  EXPECT_TRUE(boxes->All().empty());
}

// The critical rows carry stamp 1.0, below the mark 5.0, so only hashing can put
// "critical-changed" on the list. Missing files are fetched even though their stamp is not newer.
TEST_F(VerifyTest, QuickModeHashesOnlyCriticalFilesAndJudgesOthersByTimestamp) {
  std::vector<File> list = Prepare(kFolder);
  auto reporter = NewReporter();
  const auto totalBytes = VerifyFiles(reporter, install.Path(), list, true, 5.0, kGoOn);
  // "changed" is not hashed (its stamp is not newer than the mark); "newer-same" is fetched
  // although the file is already right.
  EXPECT_EQ(Paths(list), (std::vector<std::string>{"critical-changed", "missing", "newer-same",
                                                   "once-missing", "<end>"}));
  EXPECT_EQ(totalBytes, 400);
}

TEST_F(VerifyTest, CriticalEntriesAreHandedOutFirst) {
  std::vector<File> list = Prepare({{"A", "a", nullptr},
                                    {"B", "b", nullptr, true},
                                    {"C", "c", nullptr},
                                    {"D", "d", nullptr, true}});
  auto reporter = NewReporter();
  (void)VerifyFiles(reporter, install.Path(), list, false, 0, kGoOn);
  // This is the order that swapping each critical entry into the next front place gives: A B C D
  // becomes B A C D, then B D C A.
  EXPECT_EQ(Paths(list), (std::vector<std::string>{"B", "D", "C", "A", "<end>"}));
  // Every hand-out moved the bar; the checkers that reached the end left it full.
  platform::PumpMainThread();
  EXPECT_EQ(totalBar.Max(), 4);
  EXPECT_EQ(totalBar.Position(), 4);
  EXPECT_EQ(status.text, "");
  EXPECT_EQ(status.tag_, 1);
  // The label is already empty again here, so only its history still shows the message.
  EXPECT_EQ(status.history.front(), "Checking files, please wait...");
}

TEST_F(VerifyTest, NothingToFetchLeavesAnEmptyList) {
  for (bool emptyManifest : {true, false}) {
    std::vector<File> list =
        emptyManifest ? std::vector<File>{} : Prepare({{"a", "x", "x"}, {"b", "y", "y"}});
    auto reporter = NewReporter();
    const auto totalBytes = VerifyFiles(reporter, install.Path(), list, false, 0, kGoOn);
    // With nothing to fetch, not even the end entry is added.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(totalBytes, 0);
  }
}

TEST_F(VerifyTest, SizesBeyondTheByteTotalsRangeKeepItAtItsLimit) {
  std::vector<File> list;
  for (int i = 0; i < 1100; ++i)  // 1100 × 2^53 passes 2^63
    list.emplace_back(false, false, platform::Utf8ToUtf16("missing" + std::to_string(i)),
                      Md5Hex("x"), kMaxEntrySize, 1);
  auto reporter = NewReporter();
  // 1024 entries of 2^53 already reach 2^63, one above INT64_MAX, so a plain signed sum would
  // overflow before the last entry.
  EXPECT_EQ(VerifyFiles(reporter, install.Path(), list, false, 0, kGoOn), INT64_MAX);
  EXPECT_EQ(list.size(), 1101u);
}

TEST_F(VerifyTest, AFileThatCannotBeReadIsFetchedAfterABox) {
  std::vector<File> list = Prepare({{"socket", "x", nullptr}});
  const std::string path = install / "socket";
  // The optional lets reset() destroy the object before the test ends; in_place builds it there
  // without a copy or move.
  std::optional<testing_support::UnreadableFile> unreadable(std::in_place, path);
  ASSERT_TRUE(unreadable->Made());

  auto reporter = NewReporter();
  (void)VerifyFiles(reporter, install.Path(), list, false, 0, kGoOn);
  unreadable.reset();
  EXPECT_EQ(Paths(list), (std::vector<std::string>{"socket", "<end>"}));
  ASSERT_EQ(boxes->All().size(), 1u);
  EXPECT_EQ(boxes->All()[0].caption, std::to_string(testing_support::UnreadableFile::OpenError()));
  EXPECT_EQ(boxes->All()[0].text, path);
}

#ifndef _WIN32  // FIFOs and /dev/zero
// A link, a FIFO or a device at a game file's name is no game file: never followed, never
// read (a FIFO would hold the checker for ever, /dev/zero hash for ever), fetched without a box
// like a missing file.
TEST_F(VerifyTest, WhatIsNotARegularFileIsFetchedWithoutBeingFollowedOrRead) {
  testing_support::ScratchDir outside;
  WriteFile(outside / "right", "right");
  struct {
    const char* name;
    std::function<void(const std::string& path)> plant;
  } cases[] = {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
      {"a link to /dev/zero",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
      {"a link to a file with the published content",
       [&](const std::string& path) { std::filesystem::create_symlink(outside / "right", path); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes->Clear();
    // Removes a link itself, not its target, so "right" survives for later rows; in the first
    // round there is nothing to remove, which is no error.
    std::filesystem::remove(install / "planted");
    c.plant(install / "planted");
    // The flag also selects quick mode below, so an ordinary entry meets the full check and a
    // critical one the quick check.
    for (bool critical : {false, true}) {
      // The digest matches the content of "right", so following the link to it would leave the
      // list empty and fail the test.
      std::vector<File> list{
          File(critical, false, u"planted", testing_support::Md5Hex("right"), 100, Bits(1.0))};
      auto reporter = NewReporter();
      (void)VerifyFiles(reporter, install.Path(), list, critical, 5.0, kGoOn);
      EXPECT_EQ(Paths(list), (std::vector<std::string>{"planted", "<end>"}));
    }
    EXPECT_TRUE(boxes->All().empty());
  }
}
#endif

TEST_F(VerifyTest, AStopRequestLeavesTheListAsItWas) {
  std::vector<File> list = Prepare({{"a", "x", nullptr}});
  auto reporter = NewReporter();
  // A stopped check gives nullopt, which keeps it apart from 0, the total when nothing needs
  // fetching.
  EXPECT_EQ(VerifyFiles(reporter, install.Path(), list, false, 0, [] { return true; }),
            std::nullopt);
  EXPECT_EQ(Paths(list), std::vector<std::string>{"a"});
}

TEST(HashFile, DigestOfAFileOfManyBlocks) {
  testing_support::ScratchDir dir;
  // 300,000 bytes are 4687 whole 64-byte MD5 blocks plus 32 bytes, so an incomplete last block is
  // covered too.
  const std::string content = testing_support::RandomBytes(300'000, 7);
  WriteFile(dir / "f", content);
  Md5Digest digest;
  ShownEvents shown;
  ASSERT_TRUE(HashFile(dir / "f", digest, shown));
  EXPECT_EQ(DigestHex(digest), Md5Hex(content));
}

}  // namespace
}  // namespace engine
