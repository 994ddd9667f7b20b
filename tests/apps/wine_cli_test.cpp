// updater-cli.exe under Wine as players' machines run it, against the loopback update server:
// a native test that starts the Windows program. Skipped where the Windows build (its path in
// UPDATER_CLI_EXE, its Wine prefix in UPDATER_WINEPREFIX) or Wine is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "run_program.h"
#include "test_support.h"
#include "update_server.h"

namespace {

using testing_support::Bzip2;
using testing_support::ListFiles;
using testing_support::ProgramResult;
using testing_support::PublishedFile;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::UpdateServer;

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Wine's console output ends lines with CR LF.
std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

class WineCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Ready()) return;
    // A persistent server, warmed once: otherwise every run waits for Wine's start-up.
    (void)testing_support::RunProgram("/usr/bin/env", WineCommand({"wineserver", "-p"}));
    (void)testing_support::RunProgram("/usr/bin/env", WineCommand({"wine", "cmd", "/c", "exit"}));
  }
  static void TearDownTestSuite() {
    if (Ready())
      (void)testing_support::RunProgram("/usr/bin/env", WineCommand({"wineserver", "-k"}));
  }
  static bool Ready() {
    return !Setting("UPDATER_CLI_EXE").empty() &&
           std::filesystem::exists(Setting("UPDATER_CLI_EXE")) &&
           !Setting("UPDATER_WINEPREFIX").empty() && std::filesystem::exists("/usr/bin/wine");
  }
  static std::vector<std::string> WineCommand(std::vector<std::string> command) {
    std::vector<std::string> line{"WINEPREFIX=" + Setting("UPDATER_WINEPREFIX"), "WINEDEBUG=-all"};
    line.insert(line.end(), command.begin(), command.end());
    return line;
  }

  void SetUp() override {
    if (!Ready())
      GTEST_SKIP() << "no Windows build or no Wine (UPDATER_CLI_EXE, UPDATER_WINEPREFIX)";
  }

  // Runs updater-cli.exe on `folder` (a Linux path, reached through Wine's drive Z:).
  ProgramResult Cli(const std::string& folder) {
    std::vector<std::string> command{
        "wine",     Setting("UPDATER_CLI_EXE"), "--dir",  "Z:" + folder,
        "--server", server.Address(),           "--game", "bin\\game.exe"};
    ProgramResult result = testing_support::RunProgram("/usr/bin/env", WineCommand(command));
    result.out = WithoutCarriageReturns(result.out);
    result.err = WithoutCarriageReturns(result.err);
    return result;
  }

  ScratchDir scratch;
  UpdateServer server;
  std::vector<PublishedFile> game = {
      {"bin\\game.exe", "MZ game", true, false, 0x20},
      {"maps\\first map.dat", testing_support::RandomBytes(40'000, 4), false, false, 0x30},
      {"readme.txt", "hello", false, true, 0x10},
  };
};

TEST_F(WineCli, InstallsIntoFoldersOfAnyScriptThenFindsEverythingCurrent) {
  server.Publish(game);
  // ANSI code pages hold none of these together: the paths must go through UTF-16.
  for (const std::string name :
       {"plain", "Spiele \xc3\x84rger", "\xd8\xa7\xd9\x84\xd9\x84\xd8\xb9\xd8\xa8\xd8\xa9"}) {
    SCOPED_TRACE(name);
    const std::string folder = scratch / name;
    const ProgramResult first = Cli(folder);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_NE(first.out.find("Download complete, You may start the game"), std::string::npos)
        << first.out;
    EXPECT_EQ(ListFiles(folder),
              (std::vector<std::string>{".updater.lock", "bin/data.dat", "bin/game.exe",
                                        "maps/first map.dat", "readme.txt"}));
    EXPECT_EQ(ReadFile(folder + "/maps/first map.dat"), game[1].content);

    // The update mark lets the second run judge by time stamps.
    const ProgramResult second = Cli(folder);
    ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("All files are up to date, You may start the game"),
              std::string::npos)
        << second.out;
  }
}

TEST_F(WineCli, ADigestMismatchFailsTheRunAndKeepsTheOldFile) {
  // A size above the big-file threshold: fetched alone, from the stream put in its place.
  game.push_back({"big.bin", "the published content", false, false, 0x40, 10'000'000});
  server.Publish(game);
  const std::string folder = scratch / "game";
  testing_support::WriteFile(folder + "/big.bin", "old");
  server.Put("/big.bin.bz2", Bzip2("another file"));
  const ProgramResult result = Cli(folder);
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_NE(result.err.find("big.bin: Hashes mismatch!"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(folder + "/big.bin"), "old");
  EXPECT_FALSE(testing_support::Exists(folder + "/bin/data.dat")) << "no update mark";
}

TEST_F(WineCli, AFileHeldOpenByAnotherProgramIsReportedAsInUse) {
  const std::string holder = Setting("UPDATER_HOLD_FILE_EXE");
  if (holder.empty()) GTEST_SKIP() << "no UPDATER_HOLD_FILE_EXE";
  server.Publish(game);
  const std::string folder = scratch / "game";
  const std::string held = folder + "/maps/first map.dat";
  testing_support::WriteFile(held, "old");
  const int pid =
      testing_support::StartProgram("/usr/bin/env", WineCommand({"wine", holder, "Z:" + held}));
  for (int i = 0; i < 300 && !testing_support::Exists(held + ".held"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(testing_support::Exists(held + ".held")) << "the holder did not start";

  const ProgramResult result = Cli(folder);
  testing_support::WriteFile(held + ".release", "");
  (void)testing_support::WaitProgram(pid);
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  // ERROR_SHARING_VIOLATION as the caption, after the retries for a passing lock, and the
  // in-use message as for the game program.
  EXPECT_NE(result.err.find("32: FILE IN USE!"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(held), "old");
}

TEST_F(WineCli, ANewerProgramTakesOverThroughUpdateBat) {
  // The program runs from the folder it updates; the new one is the same program with bytes
  // after its image (a PE loader ignores them), so it runs the update again once started.
  const std::string folder = scratch / "game";
  const std::string program = folder + "/updater-cli.exe";
  const std::string newProgram = ReadFile(Setting("UPDATER_CLI_EXE")) + "the new version";
  testing_support::WriteFile(program, ReadFile(Setting("UPDATER_CLI_EXE")));
  const std::string stream = Bzip2(newProgram);
  server.Put("/updater-cli.exe.bz2", stream);
  server.Publish({{"data.txt", "game data"}},
                 "<self path=\"updater-cli.exe\" hash=\"" + testing_support::Md5Hex(newProgram) +
                     "\" size=\"" + std::to_string(stream.size()) + "\"/>");

  ProgramResult result = testing_support::RunProgram(
      "/usr/bin/env",
      WineCommand({"wine", "Z:" + program, "--dir", "Z:" + folder, "--server", server.Address()}));
  ASSERT_EQ(result.exitCode, 3) << result.out << result.err;
  EXPECT_NE(result.out.find("newer version"), std::string::npos) << result.out << result.err;

  // The script waits two seconds (this process has ended by then: Wine's taskkill only posts
  // WM_CLOSE, which a console program never reads), swaps the files and starts the new
  // program, which brings the folder up to date and deletes nothing of it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((!testing_support::Exists(folder + "/data.txt") ||
          testing_support::Exists(folder + "/update.bat")) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(testing_support::Exists(folder + "/data.txt")) << "the new program did not run";
  std::this_thread::sleep_for(std::chrono::seconds(1));  // its run ends with the update mark
  EXPECT_EQ(ReadFile(folder + "/data.txt"), "game data");
  EXPECT_TRUE(ReadFile(program) == newProgram) << "the old program is still in place";
  EXPECT_EQ(ListFiles(folder),
            (std::vector<std::string>{".updater.lock", "data.dat", "data.txt", "updater-cli.exe"}));
}

}  // namespace
