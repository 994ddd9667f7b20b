// One update run per folder: updater-cli started while another run holds the folder, after a
// holder was killed, and with something planted at the lock file's name. The first run is held
// in the middle of its batch, with the next file's temporary open, by a loopback server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "engine/folder_lock.h"
#include "engine/temporary_files.h"
#include "platform/file_system.h"
#include "run_program.h"
#include "test_support.h"
#include "update_server.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ReadFile;
using testing_support::ScratchDir;

const std::vector<testing_support::PublishedFile> kGame = {
    {"a.txt", "new a"}, {"b.txt", "new b"}, {"c\\d.txt", "new d"}};

// Lets a held answer go on; opened at the latest when the test case ends.
struct Gate {
  std::atomic<bool> open{false};
  void WaitOpen() const {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!open && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  }
};

// Answers a batch with its first stream, then waits for the gate before the others.
testing_support::UpdateServer::Script HoldAfterFirstStream(std::shared_ptr<Gate> gate) {
  return [gate](const httplib::Request& request, httplib::Response& response) {
    if (request.path != "/download.php") return false;
    std::vector<std::string> streams;
    const std::string list = testing_support::Bunzip2(request.get_param_value("files"));
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t end = std::min(list.find('*', start), list.size());
      for (const auto& file : kGame)
        if (file.path + ".bz2" == list.substr(start, end - start))
          streams.push_back(testing_support::Bzip2(file.content));
      start = end + 1;
    }
    auto first = std::make_shared<const std::string>(streams.front());
    std::string others;
    for (std::size_t i = 1; i < streams.size(); ++i) others += streams[i];
    auto rest = std::make_shared<const std::string>(others);
    response.set_content_provider(
        first->size() + rest->size(), "application/octet-stream",
        [first, rest, gate](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset == 0) return sink.write(first->data(), first->size());
          gate->WaitOpen();
          return sink.write(rest->data(), rest->size());
        });
    return true;
  };
}

std::vector<std::string> Temporaries(const ScratchDir& dir) {
  std::vector<std::string> found;
  for (const std::string& name : testing_support::ListFiles(dir.Path()))
    if (engine::IsTemporaryName(platform::ExtractFileName(name))) found.push_back(name);
  return found;
}

template <class F>
bool Eventually(F condition) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

void ExpectGame(const ScratchDir& dir, bool updated) {
  for (const auto& file : kGame) {
    const std::string local = platform::LocalPath(file.path);
    EXPECT_EQ(ReadFile(dir / local), updated ? file.content : "old " + local) << local;
  }
}

TEST(RunLock, OneRunPerFolder) {
  // kEndingSoon: the first run goes on while the second waits for the lock, as a program that
  // has just handed over to its new version ends while the new one starts.
  enum class First { kNone, kHolding, kEndingSoon, kKilled };
  enum class AtLockName { kNothing, kLinkToOutsideFile, kDanglingLink };
  const std::string loop = std::to_string(ELOOP) + ": {lock}\n";
  struct {
    const char* name;
    First first;  // a first run on the folder, held with a temporary open
    AtLockName planted;
    int exitCode;     // of the second run
    std::string err;  // its stderr; "{lock}" stands for the lock file's path
    bool updated;     // the second run brought the folder up to date
  } cases[] = {
      {"another run holds the folder", First::kHolding, AtLockName::kNothing, 1,
       "Error: UPDATE ALREADY RUNNING!\n\nAnother copy of the updater is updating this folder. "
       "Please wait until it has finished and try again.\n",
       false},
      {"the holder ends while the second run waits", First::kEndingSoon, AtLockName::kNothing, 0,
       "", true},
      {"the holder was killed", First::kKilled, AtLockName::kNothing, 0, "", true},
      {"a link to an outside file at the lock's name", First::kNone, AtLockName::kLinkToOutsideFile,
       1, loop, false},
      {"a dangling link at the lock's name", First::kNone, AtLockName::kDanglingLink, 1, loop,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir, outside;
    for (const auto& file : kGame) {
      const std::string local = platform::LocalPath(file.path);
      testing_support::WriteFile(dir / local, "old " + local);
    }
    const std::string lock = dir / engine::kRunLockName;
    if (c.planted == AtLockName::kLinkToOutsideFile) {
      testing_support::WriteFile(outside / "victim", "outside");
      std::filesystem::create_symlink(outside / "victim", lock);
    } else if (c.planted == AtLockName::kDanglingLink) {
      std::filesystem::create_symlink(outside / "victim", lock);
    }
    auto gate = std::make_shared<Gate>();
    testing_support::UpdateServer server;
    server.Publish(kGame);
    server.SetScript(HoldAfterFirstStream(gate));
    const std::vector<std::string> arguments{"--dir",          dir.Path(),  "--server",
                                             server.Address(), "--timeout", "30"};

    int first = -1;
    // Before the server goes, even when a check above fails: no held answer, no first run.
    struct Ending {
      Gate& gate;
      int& first;
      ~Ending() {
        gate.open = true;
        if (first > 0) {
          ::kill(first, SIGKILL);
          testing_support::WaitProgram(first);
        }
      }
    } ending{*gate, first};
    if (c.first != First::kNone) {
      first = testing_support::StartProgram(UPDATER_CLI_PATH, arguments);
      // Held after its first file: that one is in place, the next one is being written under
      // a temporary name.
      ASSERT_TRUE(Eventually(
          [&] { return ReadFile(dir / "a.txt") == "new a" && !Temporaries(dir).empty(); }));
    }
    if (c.first == First::kKilled) {
      ::kill(first, SIGKILL);
      testing_support::WaitProgram(first);
      first = -1;
      gate->open = true;
    }
    const std::vector<std::string> live = Temporaries(dir);
    const std::size_t requestsBefore = server.Requests().size();

    std::jthread opener;
    if (c.first == First::kEndingSoon)
      opener = std::jthread([&gate] {
        std::this_thread::sleep_for(500ms);
        gate->open = true;
      });
    const auto second = testing_support::RunProgram(UPDATER_CLI_PATH, arguments);
    std::string err = c.err;
    if (const auto at = err.find("{lock}"); at != std::string::npos) err.replace(at, 6, lock);
    EXPECT_EQ(second.exitCode, c.exitCode) << second.out;
    EXPECT_EQ(second.err, err);
    if (c.exitCode != 0) {
      EXPECT_EQ(server.Requests().size(), requestsBefore) << "a refused run asks nothing";
      EXPECT_EQ(Temporaries(dir), live) << "a refused run removes nothing";
    }
    // (The held first run has already put its first file in place.)
    if (c.first != First::kHolding) ExpectGame(dir, c.updated);

    if (c.first == First::kHolding || c.first == First::kEndingSoon) {
      gate->open = true;
      EXPECT_EQ(testing_support::WaitProgram(first), 0);
      first = -1;
      ExpectGame(dir, true);
      EXPECT_TRUE(testing_support::Exists(dir / "data.dat"));
    }
    EXPECT_TRUE(Temporaries(dir).empty());
    // Nothing outside the folder was created or changed through a link.
    if (c.planted == AtLockName::kLinkToOutsideFile) {
      EXPECT_EQ(ReadFile(outside / "victim"), "outside");
    }
    if (c.planted == AtLockName::kDanglingLink) {
      EXPECT_FALSE(testing_support::Exists(outside / "victim"));
    }
    if (c.planted != AtLockName::kNothing) {
      EXPECT_TRUE(std::filesystem::is_symlink(lock)) << "the planted link is left as it was";
    }
  }
}

// Only the player's own runs can hold the folder: the lock file is readable by its owner
// alone (flock needs no more than a descriptor for reading), one of ours with wider rights is
// narrowed, one of another user is not used, and a descriptor another user opened before the
// file was narrowed is named for what it is, not as an update already running.
TEST(RunLock, OnlyItsOwnerCanHoldTheLockFile) {
  constexpr unsigned kOtherUser = 65534;  // nobody
  enum class Before { kNone, kOursWide, kOtherUsers, kOursWideHeldByOtherUser };
  struct {
    const char* name;
    Before before;
    bool needsRoot;  // to give a file or a process to another user
    int exitCode;
    std::string err;  // "{lock}" stands for the lock file's path, "{pid}" for the holder's
  } cases[] = {
      {"no lock file yet", Before::kNone, false, 0, ""},
      {"ours, readable by everyone", Before::kOursWide, false, 0, ""},
      {"another user's", Before::kOtherUsers, true, 1, std::to_string(EACCES) + ": {lock}\n"},
      {"ours, held through a descriptor of another user", Before::kOursWideHeldByOtherUser, true, 1,
       "Error: {lock}\nis held by process {pid} of another user (user id 65534).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) {
      std::printf("skipped without root: %s\n", c.name);
      continue;
    }
    ScratchDir dir;
    const std::string lock = dir / engine::kRunLockName;
    if (c.before != Before::kNone) {
      testing_support::WriteFile(lock, "");
      ::chmod(lock.c_str(), 0644);
    }
    if (c.before == Before::kOtherUsers) {
      ASSERT_EQ(::chown(lock.c_str(), kOtherUser, kOtherUser), 0);
    }
    // The holder: a process of the other user with a descriptor opened while it still could.
    pid_t holder = -1;
    if (c.before == Before::kOursWideHeldByOtherUser) {
      const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      holder = ::fork();
      if (holder == 0) {
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0 || ::flock(fd, LOCK_EX) != 0)
          ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
      }
      ::close(fd);
      ::close(ready[1]);
      char byte = 0;
      ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the holder could not take the lock";
      ::close(ready[0]);
    }
    struct Ending {
      pid_t& holder;
      ~Ending() {
        if (holder > 0) {
          ::kill(holder, SIGKILL);
          ::waitpid(holder, nullptr, 0);
        }
      }
    } ending{holder};

    testing_support::UpdateServer server;
    server.Publish(kGame);
    const auto run = testing_support::RunProgram(
        UPDATER_CLI_PATH, {"--dir", dir.Path(), "--server", server.Address()});
    std::string err = c.err;
    if (const auto at = err.find("{lock}"); at != std::string::npos) err.replace(at, 6, lock);
    if (const auto at = err.find("{pid}"); at != std::string::npos)
      err.replace(at, 5, std::to_string(holder));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
    EXPECT_EQ(run.err, err);
    struct stat info {};
    ASSERT_EQ(::lstat(lock.c_str(), &info), 0);
    // Another user's file is left as it was.
    EXPECT_EQ(info.st_mode & 0777, c.before == Before::kOtherUsers ? 0644u : 0600u);
  }
}

}  // namespace
