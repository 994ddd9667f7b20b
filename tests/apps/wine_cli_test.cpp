// updater-cli.exe and tavrosk.exe under Wine as players' and operators' machines run them,
// against the loopback update server: a native test that starts the Windows programs, beside
// the Linux ones where both must behave alike. Skipped where the Windows build (its paths in
// UPDATER_CLI_EXE and UPDATER_TAVROSK_EXE, its Wine prefix in UPDATER_WINEPREFIX) or Wine is
// missing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "chunked_publication.h"
#include "engine/self_update.h"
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

  // Runs a Windows program under Wine with these NAME=value settings in its environment;
  // its output without the console's carriage returns.
  static ProgramResult Wine(const std::vector<std::string>& command,
                            const std::vector<std::string>& environment = {}) {
    std::vector<std::string> line = environment;
    line.push_back("wine");
    line.insert(line.end(), command.begin(), command.end());
    ProgramResult result = testing_support::RunProgram("/usr/bin/env", WineCommand(line));
    result.out = WithoutCarriageReturns(result.out);
    result.err = WithoutCarriageReturns(result.err);
    return result;
  }

  // Runs updater-cli.exe on `folder` (a Linux path, reached through Wine's drive Z:).
  ProgramResult Cli(const std::string& folder, const std::string& address = "",
                    const std::vector<std::string>& environment = {}) {
    return Wine({Setting("UPDATER_CLI_EXE"), "--dir", "Z:" + folder, "--server",
                 address.empty() ? server.Address() : address, "--game", "bin\\game.exe"},
                environment);
  }

  // The Linux updater-cli on `folder`, for what both must do alike.
  static ProgramResult LinuxCli(const std::string& folder, const std::string& address) {
    return testing_support::RunProgram(
        UPDATER_CLI_PATH, {"--dir", folder, "--server", address, "--game", "bin/game.exe"});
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

// A changed big file is patched as on Linux: the index, then only ranges of the ".bz2".
TEST_F(WineCli, AChangedBigFileIsPatchedAsOnLinux) {
  const std::string old = testing_support::RandomBytes(10 << 20, 81);
  std::string content = old;
  content[content.size() / 2] ^= 1;
  server.Publish({game[0], testing_support::ChunkedFile("data\\world.pak", content)});
  const std::string folder = scratch / "game";
  testing_support::WriteFile(folder + "/data/world.pak", old);
  const ProgramResult run = Cli(folder);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(ReadFile(folder + "/data/world.pak") == content);
  std::vector<std::string> ranges;
  for (const testing_support::RecordedRequest& request : server.Requests())
    if (request.path == "/data/world.pak.bz2") ranges.push_back(request.range);
  ASSERT_FALSE(ranges.empty());
  for (const std::string& range : ranges) EXPECT_NE(range, "");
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
  // A scanner may hold the new file just written: for a moment (the script tries again), or
  // for good (the old program stays and runs; once the file is free, it takes over).
  enum class Hold { kNone, kForAMoment, kForGood };
  struct Row {
    std::string name;
    Hold hold;
  };
  const Row rows[] = {
      {"updater-cli.exe", Hold::kNone},
      {"upd$ate`s.exe", Hold::kNone},  // signs that mean something to sh, nothing to cmd
      {"updater-cli.exe", Hold::kForAMoment},
      {"updater-cli.exe", Hold::kForGood},
  };
  const std::string holder = Setting("UPDATER_HOLD_FILE_EXE");
  const std::string oldProgram = ReadFile(Setting("UPDATER_CLI_EXE"));
  const std::string newProgram = oldProgram + "the new version";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name + (row.hold == Hold::kNone         ? ""
                             : row.hold == Hold::kForAMoment ? ", new file held for a moment"
                                                             : ", new file held for good"));
    if (row.hold != Hold::kNone && holder.empty()) {
      ADD_FAILURE() << "no UPDATER_HOLD_FILE_EXE";
      continue;
    }
    ScratchDir parent;
    const std::string folder = parent / "game";
    const std::string program = folder + "/" + row.name;
    const std::string held = program + ".new";
    testing_support::WriteFile(program, oldProgram);
    const std::string stream = Bzip2(newProgram);
    server.Put("/" + row.name + ".bz2", stream);
    server.Publish({{"data.txt", "game data"}},
                   "<self path=\"" + row.name + "\" hash=\"" + testing_support::Md5Hex(newProgram) +
                       "\" size=\"" + std::to_string(stream.size()) + "\"/>");
    const auto run = [&] {
      return testing_support::RunProgram(
          "/usr/bin/env", WineCommand({"wine", "Z:" + program, "--dir", "Z:" + folder, "--server",
                                       server.Address()}));
    };
    // The script waits two seconds (this process has ended by then: Wine's taskkill only posts
    // WM_CLOSE, which a console program never reads) before it swaps the files.
    const auto scriptEnded = [&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (testing_support::Exists(folder + "/update.bat") &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return !testing_support::Exists(folder + "/update.bat");
    };
    int holding = 0;
    if (row.hold != Hold::kNone)  // takes the new file the moment it has its name
      holding = testing_support::StartProgram("/usr/bin/env",
                                              WineCommand({"wine", holder, "Z:" + held, "--wait"}));
    const auto release = [&] {
      testing_support::WriteFile(held + ".release", "");
      (void)testing_support::WaitProgram(holding);
      std::filesystem::remove(held + ".held");
      std::filesystem::remove(held + ".release");
    };

    ProgramResult result = run();
    ASSERT_EQ(result.exitCode, 3) << result.out << result.err;
    EXPECT_NE(result.out.find("newer version"), std::string::npos) << result.out << result.err;
    if (row.hold != Hold::kNone) {
      EXPECT_TRUE(testing_support::Exists(held + ".held")) << "the new file was not held";
    }
    if (row.hold == Hold::kForAMoment) {
      // Past the script's wait and its first try, well before its last.
      std::this_thread::sleep_for(std::chrono::milliseconds(3500));
      release();
    }
    if (row.hold == Hold::kForGood) {
      ASSERT_TRUE(scriptEnded()) << "update.bat is still there";
      EXPECT_TRUE(ReadFile(program) == oldProgram) << "the old program is not in place";
      EXPECT_TRUE(ReadFile(held) == newProgram);
      EXPECT_FALSE(testing_support::Exists(folder + "/data.txt")) << "something was started";
      release();
      EXPECT_EQ(ListFiles(folder),
                (std::vector<std::string>{".updater.lock", row.name, row.name + ".new"}));
      // The old program runs, and now the new one takes its place.
      result = run();
      ASSERT_EQ(result.exitCode, 3) << result.out << result.err;
    }

    // The new program brings the folder up to date and deletes nothing of it.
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
              (std::vector<std::string>{".updater.lock", "data.dat", "data.txt", row.name}));
  }
}

// The restart's arguments go through cmd's start and come back as the C runtime reads them: a
// folder ending in "\" stays one argument. The program started counts its arguments.
TEST_F(WineCli, UpdateBatStartsTheProgramWithItsArgumentsWhole) {
  const std::string marker = Setting("UPDATER_GAME_EXE");
  if (marker.empty()) GTEST_SKIP() << "no UPDATER_GAME_EXE";
  struct Row {
    std::vector<std::string> arguments;
    int count;
  };
  const Row rows[] = {
      {{"C:\\Games\\", "--next"}, 2},
      {{"\\\\server\\share\\", "a & b", ""}, 3},
      {{"Z:\\Spiele \xc3\x84rger (x86)\\x"}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments[0]);
    ScratchDir folder;
    testing_support::WriteFile(folder / "game.exe", ReadFile(marker));
    std::string script;
    for (const std::string& line :
         engine::UpdateBatchLines(1, "gone.exe", "game.exe", false, row.arguments))
      // No process to ask to end, no wait.
      if (line.rfind("taskkill", 0) != 0 && line.rfind("ping", 0) != 0) script += line + "\r\n";
    testing_support::WriteFile(folder / "update.bat", script);
    const ProgramResult ran = testing_support::RunProgram(
        "/bin/sh", {"-c", "cd \"$0\" && exec /usr/bin/env \"$@\"", folder.Path(),
                    "WINEPREFIX=" + Setting("UPDATER_WINEPREFIX"), "WINEDEBUG=-all", "wine", "cmd",
                    "/c", "update.bat"});
    EXPECT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!testing_support::Exists(folder / "started.txt") &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(testing_support::Exists(folder / "started.txt"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // written, then closed
    const std::string started = ReadFile(folder / "started.txt");
    EXPECT_EQ(started.substr(0, started.find('\n')), "args:" + std::to_string(row.count));
  }
}

// A folder given as "\\?\" path, two levels of it still to be made: the walk that makes them
// starts below the root, not at "\\?" (Wine serves this form as Windows does; a real share's
// "\\server\share" root is split the same way, see windows_path_root_test.cpp).
TEST_F(WineCli, MakesAnInstallFolderGivenAsADevicePath) {
  server.Publish(game);
  std::string folder = "Z:" + scratch / "new/game";
  for (char& c : folder)
    if (c == '/') c = '\\';
  const ProgramResult result = Wine({Setting("UPDATER_CLI_EXE"), "--dir", "\\\\?\\" + folder,
                                     "--server", server.Address(), "--game", "bin\\game.exe"});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(ReadFile(scratch / "new/game/maps/first map.dat"), game[1].content);
}

TEST_F(WineCli, ADroppedConnectionFailsAsOnLinuxAndTheNextRunCompletes) {
  // Fetched alone (above the big-file threshold); the server sends half its stream, then closes.
  game.push_back(
      {"big.bin", testing_support::RandomBytes(300'000, 11), false, false, 0x40, 10'000'000});
  server.Publish(game);
  const std::string stream = Bzip2(game.back().content);
  server.SetScript([stream](const httplib::Request& request, httplib::Response& response) {
    if (request.path != "/big.bin.bz2") return false;
    testing_support::AnswerHalfThenBreakOff(response, stream, 0);
    return true;
  });
  const std::string windows = scratch / "windows", posix = scratch / "linux";
  for (const std::string& folder : {windows, posix})
    testing_support::WriteFile(folder + "/big.bin", "old");

  const ProgramResult dropped = Cli(windows);
  const ProgramResult onLinux = LinuxCli(posix, server.Address());
  EXPECT_EQ(dropped.exitCode, 1) << dropped.out << dropped.err;
  EXPECT_EQ(onLinux.exitCode, 1) << onLinux.out << onLinux.err;
  EXPECT_NE(dropped.err.find("Unable to download...: big.bin"), std::string::npos) << dropped.err;
  EXPECT_EQ(dropped.err, onLinux.err);
  EXPECT_EQ(ReadFile(windows + "/big.bin"), "old");
  EXPECT_FALSE(testing_support::Exists(windows + "/bin/data.dat")) << "no update mark";

  server.SetScript(nullptr);
  const ProgramResult next = Cli(windows);
  ASSERT_EQ(next.exitCode, 0) << next.out << next.err;
  EXPECT_EQ(ReadFile(windows + "/big.bin"), game.back().content);
  EXPECT_TRUE(testing_support::Exists(windows + "/bin/data.dat"));
}

TEST_F(WineCli, AnUntrustedCertificateIsRefusedAsOnLinuxAndTrustedThroughSslCertFile) {
  // Schannel checks names against the certificate's DNS names, and Wine's checks the chain only
  // against a file of authorities (WINDOWS.md): a certificate for "localhost", and one of
  // another authority that does not vouch for it.
  ScratchDir keys;
  for (const std::string name : {"server", "other"})
    ASSERT_EQ(
        std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
                     "-addext subjectAltName=DNS:localhost -keyout " +
                     keys / (name + ".key") + " -out " + keys / (name + ".pem") + " 2>/dev/null")
                        .c_str()),
        0);
  UpdateServer tls(keys / "server.pem", keys / "server.key");
  tls.Publish(game);
  std::string address = tls.Address();
  address.replace(address.find("127.0.0.1"), 9, "localhost");
  const std::string manifest = address + "files.xml";

  const ProgramResult onLinux = LinuxCli(scratch / "linux", address);
  EXPECT_EQ(onLinux.exitCode, 1) << onLinux.out << onLinux.err;
  EXPECT_EQ(onLinux.err.rfind("Unable to download...: " + manifest + "\n", 0), 0u) << onLinux.err;

  const ProgramResult refused =
      Cli(scratch / "refused", address, {"SSL_CERT_FILE=Z:" + keys / "other.pem"});
  EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
  EXPECT_EQ(refused.err.rfind("Unable to download...: " + manifest + "\n", 0), 0u) << refused.err;
  EXPECT_FALSE(testing_support::Exists(scratch / "refused/readme.txt"));

  // Any path the ANSI code page (Wine's here: 1252) can spell: libcurl opens it with the ANSI
  // calls.
  const std::string accented = keys / "Zertifikate \xc3\x84/server.pem";
  testing_support::WriteFile(accented, ReadFile(keys / "server.pem"));
  for (const std::string& file : {keys / "server.pem", accented}) {
    SCOPED_TRACE(file);
    ScratchDir trustedFolder;
    const ProgramResult trusted = Cli(trustedFolder.Path(), address, {"SSL_CERT_FILE=Z:" + file});
    ASSERT_EQ(trusted.exitCode, 0) << trusted.out << trusted.err;
    EXPECT_EQ(ReadFile(trustedFolder / "maps/first map.dat"), game[1].content);
  }
}

// tavrosk.exe and the Linux tavrosk write and read one record: each shows what the other wrote,
// and updater-cli.exe, configured either way, updates from the settings it carries. Names in
// scripts no ANSI code page holds together, in a folder named likewise.
TEST_F(WineCli, TavroskOnEitherSystemConfiguresTheWindowsProgram) {
  const std::string tavroskExe = Setting("UPDATER_TAVROSK_EXE");
  if (tavroskExe.empty()) GTEST_SKIP() << "no UPDATER_TAVROSK_EXE";
  server.Publish(game);
  struct Row {
    bool writtenOnWindows;
    std::string shortcut;
  };
  const Row rows[] = {
      {true, "Spiele \xc3\x84rger \xd8\xa7\xd9\x84\xd9\x84\xd8\xb9\xd8\xa8\xd8\xa9"},
      {false, "\xd0\x98\xd0\xb3\xd0\xba\xd0\xb0\xd1\x82\xd1\x8c \xc3\xa9t\xc3\xa9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.writtenOnWindows ? "written by tavrosk.exe" : "written by tavrosk");
    ScratchDir folder;
    const std::string program = folder / "Werkzeug \xc3\x84/updater-cli.exe";
    testing_support::WriteFile(program, ReadFile(Setting("UPDATER_CLI_EXE")));
    const std::vector<std::string> settings{
        "--server", server.Address(), "--shortcut",    row.shortcut,
        "--game",   "bin\\game.exe",  "--no-shortcut", "1"};
    std::vector<std::string> set{"set", row.writtenOnWindows ? "Z:" + program : program};
    set.insert(set.end(), settings.begin(), settings.end());
    ProgramResult written;
    if (row.writtenOnWindows) {
      set.insert(set.begin(), tavroskExe);
      written = Wine(set);
    } else {
      written = testing_support::RunProgram(TAVROSK_PATH, set);
    }
    ASSERT_EQ(written.exitCode, 0) << written.out << written.err;

    const std::string expected = "server: " + server.Address() + "\nshortcut: " + row.shortcut +
                                 "\nno-shortcut: 1\ngame: bin\\game.exe\n";
    const ProgramResult shownOnWindows = Wine({tavroskExe, "show", "Z:" + program});
    EXPECT_EQ(shownOnWindows.exitCode, 0) << shownOnWindows.err;
    EXPECT_EQ(shownOnWindows.out, expected);
    const ProgramResult shownOnLinux = testing_support::RunProgram(TAVROSK_PATH, {"show", program});
    EXPECT_EQ(shownOnLinux.exitCode, 0) << shownOnLinux.err;
    EXPECT_EQ(shownOnLinux.out, expected);

    // No --server, no --game: the program's own settings.
    const ProgramResult run = Wine({"Z:" + program, "--dir", "Z:" + (folder / "game")});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(ReadFile(folder / "game/maps/first map.dat"), game[1].content);
    EXPECT_TRUE(testing_support::Exists(folder / "game/bin/data.dat"));
  }
}

TEST_F(WineCli, TavroskExeRefusesWhatTheLinuxOneRefuses) {
  const std::string tavroskExe = Setting("UPDATER_TAVROSK_EXE");
  if (tavroskExe.empty()) GTEST_SKIP() << "no UPDATER_TAVROSK_EXE";
  const std::string program = scratch / "updater-cli.exe";
  testing_support::WriteFile(program, ReadFile(Setting("UPDATER_CLI_EXE")));
  const std::string before = ReadFile(program);
  struct Row {
    std::vector<std::string> arguments;  // after the program
    int exitCode;
  };
  const Row rows[] = {
      {{"--server", "http://no-slash.test"}, 1},
      {{"--game", "..\\outside.exe"}, 1},
      {{"--no-shortcut", "yes"}, 1},
      {{"--colour", "blue"}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments[0] + " " + row.arguments[1]);
    std::vector<std::string> windows{tavroskExe, "set", "Z:" + program};
    std::vector<std::string> posix{"set", program};
    windows.insert(windows.end(), row.arguments.begin(), row.arguments.end());
    posix.insert(posix.end(), row.arguments.begin(), row.arguments.end());
    const ProgramResult onWindows = Wine(windows);
    const ProgramResult onLinux = testing_support::RunProgram(TAVROSK_PATH, posix);
    EXPECT_EQ(onWindows.exitCode, row.exitCode) << onWindows.err;
    EXPECT_EQ(onLinux.exitCode, row.exitCode) << onLinux.err;
    if (row.exitCode == 1) {
      EXPECT_NE(onWindows.err, "");
      // The same words, naming the program as each system spells its path.
      EXPECT_EQ(onWindows.err, onLinux.err);
    }
    EXPECT_TRUE(ReadFile(program) == before) << "the program was changed";
  }
  const ProgramResult unconfigured = Wine({tavroskExe, "show", "Z:" + program});
  EXPECT_EQ(unconfigured.exitCode, 1);
  EXPECT_NE(unconfigured.err.find("holds no settings"), std::string::npos) << unconfigured.err;
}

}  // namespace
