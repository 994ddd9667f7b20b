// updater-cli replacing itself: a copy of the program in a scratch folder is updated against a
// loopback server whose manifest lists it as the self entry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "run_program.h"
#include "test_support.h"
#include "update_server.h"

namespace {

using testing_support::Bzip2;
using testing_support::Exists;
using testing_support::ListFiles;
using testing_support::Md5Hex;
using testing_support::ReadFile;
using testing_support::RunProgram;

class SelfUpdateCli : public ::testing::Test {
 protected:
  // Copies updater-cli into the folder under `name`.
  std::string InstallProgram(const std::string& name) { return InstallProgram(folder, name); }
  static std::string InstallProgram(const testing_support::ScratchDir& into,
                                    const std::string& name) {
    const std::string path = into / name;
    std::filesystem::copy_file(UPDATER_CLI_PATH, path);
    return path;
  }
  // `size` and `length` stand in the self element; a size of 0 is the stream's own length.
  void PublishSelf(const std::string& name, const std::string& hashOf, const std::string& body,
                   std::int64_t size = 0, std::optional<std::int64_t> length = std::nullopt) {
    const std::string stream = Bzip2(body);
    server.Put("/" + name + ".bz2", stream);
    const std::string sizeText =
        std::to_string(size ? size : static_cast<std::int64_t>(stream.size()));
    const std::string lengthText =
        length ? " length=\"" + std::to_string(*length) + "\"" : std::string();
    server.Publish({{"data.txt", "game data"}}, "<self path=\"" + name + "\" hash=\"" +
                                                    Md5Hex(hashOf) + "\" size=\"" + sizeText +
                                                    "\"" + lengthText + "/>");
  }
  testing_support::ProgramResult Run(const std::string& program) { return Run(folder, program); }
  testing_support::ProgramResult Run(const testing_support::ScratchDir& in,
                                     const std::string& program) {
    return RunProgram(program, {"--dir", in.Path(), "--server", server.Address()});
  }

  testing_support::ScratchDir folder;
  testing_support::UpdateServer server;
  // The new program only leaves a mark that it has started, with its arguments.
  const std::string newProgram = "#!/bin/sh\necho \"$@\" > started.txt\n";
};

TEST_F(SelfUpdateCli, ANewerProgramTakesOverUnderTheOldNameWithTheSameOptions) {
  const struct {
    const char* name;
    bool relative;      // --dir relative to the working folder
    bool linkAtScript;  // a link to an outside file planted at the script's name
  } cases[] = {{"updater-cli", false, false},
               {"updater-cli", true, false},
               {"-updater-cli", false, false},
               {"updater-cli", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.relative ? ", relative --dir" : ", absolute --dir") +
                 (c.linkAtScript ? ", a link at the script's name" : ""));
    testing_support::ScratchDir parent, outside;
    const std::string dir = parent / "game";
    std::filesystem::create_directory(dir);
    testing_support::WriteFile(outside / "victim", "outside");
    if (c.linkAtScript) std::filesystem::create_symlink(outside / "victim", dir + "/update.sh");
    const std::string program = dir + "/" + c.name;
    std::filesystem::copy_file(UPDATER_CLI_PATH, program);
    PublishSelf(c.name, newProgram, newProgram, 0, static_cast<std::int64_t>(newProgram.size()));
    const auto result =
        c.relative
            ? RunProgram("/bin/sh", {"-c",
                                     "cd \"$0\" && exec \"game/$1\" --dir game "
                                     "--server \"$2\" --full-check",
                                     parent.Path(), c.name, server.Address()})
            : RunProgram(program, {"--dir", dir, "--server", server.Address(), "--full-check"});
    // Not 0: the folder is not known to be current yet.
    ASSERT_EQ(result.exitCode, 3) << result.out << result.err;
    EXPECT_NE(result.out.find("newer version"), std::string::npos) << result.out << result.err;

    // The script waits two seconds for this process to end before it swaps the files.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Exists(dir + "/started.txt") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the script deletes itself last
    ASSERT_TRUE(Exists(dir + "/started.txt"));
    EXPECT_EQ(ReadFile(dir + "/started.txt"),
              "--dir " + dir + " --server " + server.Address() + " --full-check --timeout 60\n");
    EXPECT_EQ(ReadFile(program), newProgram);
    struct stat info;
    ASSERT_EQ(::stat(program.c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    std::vector<std::string> files{".updater.lock", "started.txt", c.name};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(ListFiles(dir), files);
    EXPECT_EQ(ReadFile(outside / "victim"), "outside");
  }
}

// The new program may be gone by the time the script renames it (a scanner's quarantine): the
// old program must still be there, and run.
TEST_F(SelfUpdateCli, WhenTheNewProgramCannotTakeTheNameTheOldOneStays) {
  const std::string program = InstallProgram("updater-cli");
  const std::string before = ReadFile(program);
  PublishSelf("updater-cli", newProgram, newProgram);
  const auto result = Run(program);
  ASSERT_EQ(result.exitCode, 3) << result.out << result.err;
  // The script waits two seconds for this process to end before it renames.
  std::filesystem::remove(folder / "updater-cli.new");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Exists(folder / "update.sh") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_FALSE(Exists(folder / "update.sh"));
  ASSERT_TRUE(Exists(program)) << "no updater left";
  EXPECT_EQ(ReadFile(program), before);
  EXPECT_EQ(ListFiles(folder.Path()), (std::vector<std::string>{".updater.lock", "updater-cli"}));

  server.Publish({{"data.txt", "game data"}});
  const auto again = Run(program);
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_EQ(ReadFile(folder / "data.txt"), "game data");
}

TEST_F(SelfUpdateCli, AMatchingDigestDoesNothing) {
  const std::string program = InstallProgram("updater-cli");
  PublishSelf("updater-cli", ReadFile(program), newProgram);
  const auto result = Run(program);
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("Download complete"), std::string::npos);
  EXPECT_EQ(ListFiles(folder.Path()),
            (std::vector<std::string>{".updater.lock", "data.dat", "data.txt", "updater-cli"}));
}

TEST_F(SelfUpdateCli, FailuresLeaveTheOldProgramAndWriteNoScript) {
  struct {
    const char* name;
    const char* hashOf;     // the digest the manifest promises; nullptr: the new program's
    const char* box;        // the first box
    std::int64_t size = 0;  // in the self element; 0: the stream's length
    std::optional<std::int64_t> length;
  } cases[] = {
      {"updater-cli", "something else", "updater-cli: Hashes mismatch!"},
      {"upd$ate", nullptr, "Unable to download...: upd$ate"},
      {"updater-cli", nullptr, "updater-cli: Compressed data beyond the listed size of 10 bytes!",
       10},
      {"updater-cli", nullptr, "updater-cli: Data beyond the listed length of 5 bytes!", 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    testing_support::ScratchDir caseFolder;
    const std::string program = InstallProgram(caseFolder, c.name);
    const std::string before = ReadFile(program);
    PublishSelf(c.name, c.hashOf ? c.hashOf : newProgram, newProgram, c.size, c.length);
    const auto result = Run(caseFolder, program);
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_EQ(result.err.rfind(c.box, 0), 0u) << result.err;
    EXPECT_NE(result.err.find("Unable to download...: " + std::string(c.name)), std::string::npos);
    EXPECT_EQ(ReadFile(program), before);
    EXPECT_EQ(ListFiles(caseFolder.Path()), (std::vector<std::string>{".updater.lock", c.name}));
  }
}

}  // namespace
