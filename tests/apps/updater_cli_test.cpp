// updater-cli as operators run it: a child process against a loopback server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/md5.h"
#include "engine/parallel_bzip2.h"
#include "engine/resume_journal.h"
#include "platform/file_system.h"
#include "run_program.h"
#include "test_support.h"
#include "update_server.h"

namespace {

using testing_support::ListFiles;
using testing_support::ProgramResult;
using testing_support::PublishedFile;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::ScratchDir;
using testing_support::UpdateServer;

class UpdaterCli : public ::testing::Test {
 protected:
  ProgramResult Cli(std::vector<std::string> arguments) {
    return RunProgram(UPDATER_CLI_PATH, std::move(arguments));
  }
  std::vector<std::string> Update(const std::string& address) {
    return {"--dir", install.Path(), "--server", address, "--game", "bin\\game"};
  }

  ScratchDir install;
  UpdateServer server;
  std::vector<PublishedFile> game = {
      {"bin\\game", "#!/bin/sh\necho game\n", true, false, 0x20},
      {"maps\\first map.dat", testing_support::RandomBytes(40'000, 4), false, false, 0x30},
      {"readme.txt", "hello", false, true, 0x10},
  };
};

TEST_F(UpdaterCli, UsageErrorsExitWithTwo) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {}, {"--server"}, {"--server", "http://h/", "--bogus"}, {"extra", "--server", "x/"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    EXPECT_EQ(Cli(arguments).exitCode, 2);
  }
}

TEST_F(UpdaterCli, AddressWithoutSlashIsRefused) {
  const ProgramResult result = Cli({"--dir", install.Path(), "--server", "http://127.0.0.1/x"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "Error: Address is not ending with \"/\"! (Did you use Tavrosk?)\n");
  EXPECT_TRUE(ListFiles(install.Path()).empty());
}

TEST_F(UpdaterCli, InstallsThenFindsEverythingCurrent) {
  server.Publish(game);
  const ProgramResult first = Cli(Update(server.Address()));
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_NE(first.out.find("Downloading updates list\n"), std::string::npos);
  EXPECT_NE(first.out.find("Checking files, please wait...\n"), std::string::npos);
  EXPECT_NE(first.out.find("Downloading maps\\first map.dat\n"), std::string::npos);
  EXPECT_NE(first.out.find("Download complete, You may start the game\n"), std::string::npos);
  // Output that is not a terminal gets plain lines, no redrawn bar.
  EXPECT_EQ(first.out.find('\r'), std::string::npos);
  EXPECT_EQ(first.out.find('\033'), std::string::npos);
  for (const auto& file : game)
    EXPECT_EQ(ReadFile(install / platform::LocalPath(file.path)), file.content);
  EXPECT_EQ(ListFiles(install.Path()),
            (std::vector<std::string>{".updater.lock", "bin/data.dat", "bin/game",
                                      "maps/first map.dat", "readme.txt"}));

  const ProgramResult second = Cli(Update(server.Address()));
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_NE(second.out.find("All files are up to date, You may start the game\n"),
            std::string::npos);
}

TEST_F(UpdaterCli, FailuresExitWithOneAndPrintTheirBoxes) {
  server.Publish(game);
  server.Remove("/maps/first map.dat.bz2");
  const ProgramResult missing = Cli(Update(server.Address()));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "Unable to download...: maps\\first map.dat\nTotal Progress\n");
  EXPECT_NE(missing.out.find("Could not update files\n"), std::string::npos);

  server.Put("/files.xml", "<files>");
  const ProgramResult broken = Cli(Update(server.Address()));
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_EQ(broken.err.rfind("Error in XML file!: ", 0), 0u) << broken.err;
}

// What a local user plants at the folder's names cannot hold a run: a FIFO at the update mark
// (read before anything else), a FIFO at a game file and a link to /dev/zero at a critical one
// are neither waited for nor read; the run replaces the game files and writes a sound mark.
TEST_F(UpdaterCli, NothingPlantedAtAFilesNameHoldsTheRun) {
  server.Publish(game);
  std::filesystem::create_directories(install / "bin");
  std::filesystem::create_directories(install / "maps");
  ASSERT_EQ(::mkfifo((install / "bin/data.dat").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((install / "maps/first map.dat").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", install / "bin/game");
  const ProgramResult result = Cli(Update(server.Address()));
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  for (const auto& file : game) {
    const std::string local = install / platform::LocalPath(file.path);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(local))) << local;
    EXPECT_EQ(ReadFile(local), file.content);
  }
  EXPECT_EQ(ReadFile(install / "bin/data.dat").size(), 8u);
}

TEST_F(UpdaterCli, ASelfEntryIsLeftAloneWithANote) {
  server.Publish(game, "<self path=\"updater\" hash=\"0123456789abcdef0123456789abcdef\"/>");
  const ProgramResult result = Cli(Update(server.Address()));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("note: the manifest lists an updater program (updater)"),
            std::string::npos);
}

TEST_F(UpdaterCli, SettingsWrittenByTavroskStandInForTheOptions) {
  server.Publish(game);
  ScratchDir programs;
  const std::string program = programs / "updater-cli";
  std::filesystem::copy_file(UPDATER_CLI_PATH, program);
  // Without settings or --server there is nothing to update from.
  const ProgramResult none = RunProgram(program, {"--dir", install.Path()});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_NE(none.err.find("no server address"), std::string::npos) << none.err;

  const ProgramResult set =
      RunProgram(TAVROSK_PATH, {"set", program, "--server", server.Address(), "--shortcut",
                                "Play Vantorel", "--game", "bin\\game"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  const ProgramResult run = RunProgram(program, {"--dir", install.Path()});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(ReadFile(install / "maps/first map.dat"), game[1].content);
  // The game path came from the settings too: the update mark lies in its folder.
  EXPECT_TRUE(testing_support::Exists(install / "bin/data.dat"));
}

TEST_F(UpdaterCli, ControlCharactersFromTheServerAreShownEscaped) {
  // A title-setting sequence in a path, and a screen-clearing one (with a C1 introducer) in
  // the batch endpoint's reply.
  const std::string path =
      "a\x1B]0;owned\x07"
      "b.txt";
  server.Publish({{path, "x"}});
  server.SetScript([](const httplib::Request& request, httplib::Response& response) {
    if (request.path != "/download.php") return false;
    response.set_content(
        "busy\x1B[2J\xC2\x9B"
        "2J",
        "text/plain");
    return true;
  });
  const ProgramResult result = Cli(Update(server.Address()));
  EXPECT_EQ(result.exitCode, 1);
  for (const std::string* output : {&result.out, &result.err}) {
    EXPECT_EQ(output->find('\x1B'), std::string::npos) << *output;
    EXPECT_EQ(output->find('\x07'), std::string::npos) << *output;
    EXPECT_EQ(output->find("\xC2\x9B"), std::string::npos) << *output;
  }
  EXPECT_NE(result.out.find("Downloading a\\x1B]0;owned\\x07b.txt"), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("Unable to download...: busy\\x1B[2J\\u009B2J\nTotal Progress"),
            std::string::npos)
      << result.err;
}

// Kept output of a big file as an interrupted run leaves it: ".name.<digits>.partial" with the
// first `at.output` bytes of `content`, and its journal, which anyone can compute.
std::string KeptJournal(const std::string& content, std::int64_t size,
                        const engine::ParallelBzip2::BlockEnd& at) {
  const auto digest = [](std::string_view bytes) {
    engine::Md5 md5;
    engine::Md5Digest result{};
    EXPECT_TRUE(md5.Init() && md5.Update(bytes.data(), bytes.size()) && md5.Final(result));
    return result;
  };
  return engine::EncodeJournal(engine::DownloadPoint{
      digest(content), size, at, digest(std::string_view(content).substr(0, at.output))});
}

// The first place where a stream can be taken up: the end of its first block.
engine::ParallelBzip2::BlockEnd FirstBlockEnd(const std::string& stream) {
  engine::ParallelBzip2 decoder(1);
  decoder.Feed(stream);
  decoder.Close();
  std::string piece;
  for (;;) {
    const auto status = decoder.Next(piece, true);
    if (status == engine::ParallelBzip2::Status::kBlockEnd) return decoder.lastBlockEnd();
    if (status != engine::ParallelBzip2::Status::kData) break;
  }
  ADD_FAILURE() << "a stream of one block";
  return {};
}

// A big file's kept output is taken up only where this user's run can have left it. Planted as
// a hard link to a file outside the folder, with a journal that checks out, it is removed by
// its name and the file fetched afresh: the outside file stays as it was.
TEST_F(UpdaterCli, KeptOutputIsTakenUpOnlyWhereTheUsersOwnRunLeftIt) {
  // Three blocks of 900 kB; the stated size sends the file down the big-file path.
  const std::string content = testing_support::RandomBytes(2'000'000, 7);
  const std::int64_t size = 9'437'185;
  server.Publish(
      {{"big.pak", content, false, false, 1, size, static_cast<std::int64_t>(content.size())}});
  const auto at = FirstBlockEnd(testing_support::Bzip2(content));
  const std::string kept = content.substr(0, at.output);
  const std::string temporary = ".big.pak.00000000abcd.partial";
  for (const bool planted : {true, false}) {
    SCOPED_TRACE(planted ? "a hard link to a file outside" : "the user's own kept output");
    std::filesystem::remove_all(install.Path());
    ScratchDir outside;
    const std::string outsideContent = kept + "the player's own data";
    testing_support::WriteFile(outside / "player.sav", outsideContent);
    testing_support::WriteFile(install / "big.pak", "old content");
    if (planted) {
      ASSERT_EQ(::link((outside / "player.sav").c_str(), (install / temporary).c_str()), 0);
    } else {
      testing_support::WriteFile(install / temporary, kept);
    }
    testing_support::WriteFile(install / ".big.pak.00000000abcd.journal",
                               KeptJournal(content, size, at));

    const ProgramResult run = Cli({"--dir", install.Path(), "--server", server.Address()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(ReadFile(install / "big.pak") == content);
    EXPECT_TRUE(ReadFile(outside / "player.sav") == outsideContent);
    EXPECT_EQ(ListFiles(install.Path()),
              (std::vector<std::string>{".updater.lock", "big.pak", "data.dat"}));
    // The user's own output is checked before the rest is asked for; the planted one never is.
    EXPECT_EQ(run.out.find("Checking big.pak\n") != std::string::npos, !planted) << run.out;
  }
}

}  // namespace
