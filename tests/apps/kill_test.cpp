// Kill at any time, lose nothing: updater-cli is killed (SIGKILL) at random moments of an
// update, or its server goes away, or its disk fills up. Every file must then hold either its
// old or its new content, and the next run must finish the update and leave no temporary file.
// The moments come from a seed that is printed; UPDATER_KILL_SEED=<seed> replays a run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "engine/folder_lock.h"
#include "engine/temporary_files.h"
#include "platform/file_system.h"
#include "run_program.h"
#include "test_support.h"
#include "update_server.h"

namespace {

namespace fs = std::filesystem;
using testing_support::PublishedFile;
using testing_support::ScratchDir;

// Text that bzip2 handles quickly, different for every file and version.
std::string Text(std::size_t size, const std::string& tag) {
  std::string text;
  for (int line = 0; text.size() < size; ++line)
    text += tag + " line " + std::to_string(line) + " of a game file\n";
  text.resize(size);
  return text;
}

class KillTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Two big files, replaced; small files, some replaced, some new, some the same.
    for (int i = 0; i < 2; ++i) {
      const std::string path = "data\\big" + std::to_string(i) + ".pak";
      oldGame_.push_back({path, Text(3'000'000, "old " + path)});
      // Text keeps bzip2 quick; the stated size sends the file down the big-file path.
      newGame_.push_back({path, Text(6'000'000, "new " + path), false, false, 1, 9'437'185 + i});
    }
    for (int i = 0; i < 240; ++i) {
      const std::string path = "maps\\m" + std::to_string(i % 8) + "\\tile" + std::to_string(i);
      if (i % 3 != 2) oldGame_.push_back({path, Text(6000, "old " + path)});
      newGame_.push_back({path, Text(6000, (i % 3 == 0 ? "old " : "new ") + path)});
    }
  }

  void SetUp() override {
    server_.Publish(newGame_);
    for (const auto& file : oldGame_) oldContent_[platform::LocalPath(file.path)] = file.content;
    for (const auto& file : newGame_) newContent_[platform::LocalPath(file.path)] = file.content;
  }

  void InstallOld(const ScratchDir& dir) const {
    for (const auto& [path, content] : oldContent_) testing_support::WriteFile(dir / path, content);
  }

  std::vector<std::string> Arguments(const ScratchDir& dir) const {
    return {"--dir", dir.Path(), "--server", server_.Address(), "--timeout", "2"};
  }

  // Every file holds its old or its new content (or is still missing when it is new); nothing
  // else is there but temporary files, the update mark and the run lock's file.
  void ExpectOldOrNew(const ScratchDir& dir) const {
    for (const std::string& name : testing_support::ListFiles(dir.Path())) {
      if (name == "data.dat" || name == engine::kRunLockName ||
          engine::IsTemporaryName(platform::ExtractFileName(name)))
        continue;
      const std::string content = testing_support::ReadFile(dir / name);
      const auto old = oldContent_.find(name);
      const auto fresh = newContent_.find(name);
      ASSERT_TRUE(old != oldContent_.end() || fresh != newContent_.end()) << "stray " << name;
      EXPECT_TRUE((old != oldContent_.end() && content == old->second) ||
                  (fresh != newContent_.end() && content == fresh->second))
          << name << " is neither old nor new (" << content.size() << " bytes)";
    }
  }

  // A complete run leaves exactly the published game, the update mark and the run lock's file.
  void ExpectFinishes(const ScratchDir& dir) const {
    const auto result = testing_support::RunProgram(UPDATER_CLI_PATH, Arguments(dir));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> expected{engine::kRunLockName, "data.dat"};
    for (const auto& [path, content] : newContent_) expected.push_back(path);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testing_support::ListFiles(dir.Path()), expected);
    for (const auto& [path, content] : newContent_)
      EXPECT_EQ(testing_support::ReadFile(dir / path), content) << path;
  }

  double FullRunSeconds() const {
    ScratchDir dir;
    InstallOld(dir);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(testing_support::RunProgram(UPDATER_CLI_PATH, Arguments(dir)).exitCode, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }

  static unsigned Seed() {
    const char* given = std::getenv("UPDATER_KILL_SEED");
    const unsigned seed =
        given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
    std::printf("kill test seed: %u (replay with UPDATER_KILL_SEED=%u)\n", seed, seed);
    return seed;
  }

  static inline std::vector<PublishedFile> oldGame_, newGame_;
  std::map<std::string, std::string> oldContent_, newContent_;
  testing_support::UpdateServer server_;
};

TEST_F(KillTest, KilledAtThirtyMomentsLosesNothing) {
  const double runSeconds = FullRunSeconds();
  std::mt19937 random(Seed());
  std::uniform_real_distribution<double> moment(0.0, runSeconds);
  for (int kill = 0; kill < 30; ++kill) {
    const double at = moment(random);
    SCOPED_TRACE("kill " + std::to_string(kill) + " after " + std::to_string(at) + " s");
    ScratchDir dir;
    InstallOld(dir);
    const int pid = testing_support::StartProgram(UPDATER_CLI_PATH, Arguments(dir));
    std::this_thread::sleep_for(std::chrono::duration<double>(at));
    ::kill(pid, SIGKILL);
    testing_support::WaitProgram(pid);
    ExpectOldOrNew(dir);
    ExpectFinishes(dir);
  }
}

TEST_F(KillTest, ServerGoneMidTransferLosesNothing) {
  ScratchDir dir;
  InstallOld(dir);
  // The big files come slowly, and the server goes away while they do: its connections break.
  auto gone = std::make_shared<std::atomic<bool>>(false);
  std::optional<testing_support::UpdateServer> slow;
  slow.emplace();
  slow->Publish(newGame_);
  slow->SetScript([gone](const httplib::Request& request, httplib::Response& response) {
    if (request.path.find("big") == std::string::npos) return false;
    const std::string name = request.path.substr(1, request.path.size() - 5);
    auto body = std::make_shared<const std::string>(
        testing_support::Bzip2(Text(6'000'000, "new data\\" + name.substr(5))));
    response.set_content_provider(
        body->size(), "application/octet-stream",
        [body, gone](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (*gone) return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          sink.write(body->data() + offset, std::min<std::size_t>(16384, body->size() - offset));
          return true;
        });
    return true;
  });
  const int pid = testing_support::StartProgram(
      UPDATER_CLI_PATH, {"--dir", dir.Path(), "--server", slow->Address(), "--timeout", "2"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  *gone = true;
  slow.reset();
  EXPECT_EQ(testing_support::WaitProgram(pid), 1);
  ExpectOldOrNew(dir);
  ExpectFinishes(dir);
}

TEST_F(KillTest, FullDiskLosesNothing) {
  ScratchDir dir;
  // A small file system of its own, where the machine lets the test mount one; the injected
  // write failure of the engine tests covers machines that do not.
  if (::mount("tmpfs", dir.Path().c_str(), "tmpfs", 0, "size=8m") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << platform::ErrorText(errno);
  InstallOld(dir);
  const auto full = testing_support::RunProgram(UPDATER_CLI_PATH, Arguments(dir));
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_NE(full.err.find(std::to_string(ENOSPC) + ": n = "), std::string::npos) << full.err;
  ExpectOldOrNew(dir);
  for (const std::string& name : testing_support::ListFiles(dir.Path()))
    EXPECT_FALSE(engine::IsTemporaryName(platform::ExtractFileName(name))) << name;
  ::umount(dir.Path().c_str());
}

}  // namespace
