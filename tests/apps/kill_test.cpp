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

#include "chunked_publication.h"
#include "engine/folder_lock.h"
#include "engine/resume_journal.h"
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

// What a paced server sends of one stream, run by run; the run's process is killed once it has
// sent `killAt` bytes of that run.
struct KillingPace {
  std::atomic<int> pid{0};
  std::atomic<std::uint64_t> killAt{0};  // bytes of this run; 0: no kill
  std::atomic<std::uint64_t> runSent{0};
  std::atomic<std::uint64_t> totalSent{0};

  // Sends the next piece of `stream` after a pause; false once the process is killed.
  bool Send(const std::string& stream, std::size_t offset, std::size_t length,
            httplib::DataSink& sink, std::chrono::milliseconds pause, std::size_t piece) {
    std::this_thread::sleep_for(pause);
    const std::size_t size = std::min(length, piece);
    sink.write(stream.data() + offset, size);
    totalSent += size;
    const std::uint64_t sent = runSent += size;
    if (killAt != 0 && sent >= killAt) {
      while (pid == 0) std::this_thread::yield();
      ::kill(pid, SIGKILL);
      return false;
    }
    return true;
  }

  // One run of updater-cli on `dir`, killed after `killBytes` of its run (0: never); true when
  // it finished.
  bool Run(const ScratchDir& dir, const std::string& address, std::uint64_t killBytes) {
    runSent = 0;
    pid = 0;
    killAt = killBytes;
    const int started = testing_support::StartProgram(
        UPDATER_CLI_PATH, {"--dir", dir.Path(), "--server", address, "--timeout", "5"});
    pid = started;
    return testing_support::WaitProgram(started) == 0;
  }
};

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
          engine::IsTemporaryName(platform::ExtractFileName(name)) ||
          engine::TemporaryNameOfJournal(platform::ExtractFileName(name)))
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

// A big file killed at random moments is taken up by the next run from its last whole block: the
// server sends little more than the file over all runs. Beside it the same moments against a
// server that ignores Range, which is a download without resume: every run starts again. Five
// kills, each after a random number of bytes of its run, then runs until one finishes.
TEST_F(KillTest, KilledBigFileIsResentLittle) {
  std::string content(24'000'000, '\0');
  std::mt19937 bytes(7);
  for (char& c : content)
    c = static_cast<char>('a' + (bytes() & 0x0F));  // about half compresses away
  const auto stream = std::make_shared<const std::string>(testing_support::Bzip2(content));
  const PublishedFile file{"data\\huge.pak", content};

  struct Counting : KillingPace {
    std::atomic<bool> ignoreRange{false};
  };
  auto counting = std::make_shared<Counting>();
  testing_support::UpdateServer server;
  server.Publish({file});
  server.SetScript([stream, counting](const httplib::Request& request,
                                      httplib::Response& response) {
    if (request.path != "/data/huge.pak.bz2") return false;
    // A steady pace (about 2 MB/s) below the decoding: what was sent is about what was
    // written when the kill comes, not what waits in buffers.
    auto send = [stream, counting](std::size_t offset, std::size_t length,
                                   httplib::DataSink& sink) {
      return counting->Send(*stream, offset, length, sink, std::chrono::milliseconds(16), 32768);
    };
    if (counting->ignoreRange) {
      response.status = 200;
      response.set_chunked_content_provider(
          "application/octet-stream", [stream, send](std::size_t offset, httplib::DataSink& sink) {
            if (offset == stream->size()) {
              sink.done();
              return true;
            }
            return send(offset, stream->size() - offset, sink);
          });
    } else {
      response.set_content_provider(stream->size(), "application/octet-stream", send);
    }
    return true;
  });

  const unsigned seed = Seed();
  constexpr int kKills = 5;
  std::map<bool, double> ratio;
  for (const bool resume : {true, false}) {
    ScratchDir dir;
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::uint64_t> moment(1, stream->size());
    counting->ignoreRange = !resume;
    counting->totalSent = 0;
    int runs = 0;
    for (bool done = false; !done; ++runs) {
      ASSERT_LT(runs, kKills + 3) << "the runs after the kills do not finish";
      done = counting->Run(dir, server.Address(), runs < kKills ? moment(random) : 0);
    }
    EXPECT_EQ(testing_support::ReadFile(dir / "data/huge.pak"), content);
    ratio[resume] = static_cast<double>(counting->totalSent) / static_cast<double>(stream->size());
    std::printf("%s: %d runs, %llu bytes sent for a %zu-byte stream: %.2fx\n",
                resume ? "with resume" : "without resume (Range ignored)", runs,
                static_cast<unsigned long long>(counting->totalSent.load()), stream->size(),
                ratio[resume]);
  }
  // The same kill moments cost less with resume. The ratio itself depends on how far the
  // decoding lags behind the pace on a loaded machine (bench/README.md has figures).
  EXPECT_LE(ratio[true], ratio[false]);
}

// A patch killed at random moments is taken up by the next run from its last whole chunk: over
// all runs the server sends little more than the patch, and the file ends as published.
TEST_F(KillTest, KilledPatchIsTakenUpFromItsLastChunk) {
  std::string old(24'000'000, '\0');
  std::mt19937 bytes(11);
  for (char& c : old) c = static_cast<char>('a' + (bytes() & 0x0F));  // about half compresses away
  // A few bytes changed in eight places: eight to sixteen chunks to fetch.
  std::string content = old;
  for (std::size_t at = 1'000'000; at < content.size(); at += 2'900'000) content[at] = 'Z';
  const PublishedFile file = testing_support::ChunkedFile("data\\huge.pak", content);

  auto counting = std::make_shared<KillingPace>();
  const auto stream = std::make_shared<const std::string>(file.stream);
  testing_support::UpdateServer server;
  server.Publish({file});
  server.SetScript(
      [stream, counting](const httplib::Request& request, httplib::Response& response) {
        if (request.path != "/data/huge.pak.bz2") return false;
        // Several ranges are answered with the whole file, of which the updater reads nothing: it
        // then asks one range at a time. (cpp-httplib's multipart answer from a content provider
        // names a file size of 0, which the updater rightly refuses.)
        if (request.get_header_value("Range").find(',') != std::string::npos) {
          response.status = 200;
          response.set_chunked_content_provider(
              "application/octet-stream", [](std::size_t, httplib::DataSink&) { return false; });
          return true;
        }
        // A steady pace, so that kills land inside the patch.
        response.set_content_provider(
            stream->size(), "application/octet-stream",
            [stream, counting](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
              return counting->Send(*stream, offset, length, sink, std::chrono::milliseconds(10),
                                    16384);
            });
        return true;
      });

  // The patch's size: one run without kills.
  ScratchDir once;
  testing_support::WriteFile(once / "data/huge.pak", old);
  const auto onceRun = testing_support::RunProgram(
      UPDATER_CLI_PATH, {"--dir", once.Path(), "--server", server.Address()});
  ASSERT_EQ(onceRun.exitCode, 0) << onceRun.err;
  const std::uint64_t patchSize = counting->totalSent;
  ASSERT_LT(patchSize, stream->size() / 4);

  std::mt19937 random(Seed());
  std::uniform_int_distribution<std::uint64_t> moment(1, patchSize);
  constexpr int kKills = 4;
  ScratchDir dir;
  testing_support::WriteFile(dir / "data/huge.pak", old);
  counting->totalSent = 0;
  int runs = 0;
  for (bool done = false; !done; ++runs) {
    ASSERT_LT(runs, kKills + 3) << "the runs after the kills do not finish";
    done = counting->Run(dir, server.Address(), runs < kKills ? moment(random) : 0);
    const std::string now = testing_support::ReadFile(dir / "data/huge.pak");
    EXPECT_TRUE(now == old || now == content) << "run " << runs;
  }
  EXPECT_TRUE(testing_support::ReadFile(dir / "data/huge.pak") == content);
  std::printf("%d runs, %llu bytes sent for a %llu-byte patch of a %zu-byte stream\n", runs,
              static_cast<unsigned long long>(counting->totalSent.load()),
              static_cast<unsigned long long>(patchSize), stream->size());
  // Each kill costs at most the chunk it fell in, not the patch again.
  EXPECT_LT(counting->totalSent, patchSize + kKills * 1'100'000);
  for (const std::string& name : testing_support::ListFiles(dir.Path()))
    EXPECT_FALSE(engine::IsTemporaryName(platform::ExtractFileName(name))) << name;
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
