// publish -> php -S with download.php -> updater-cli, all real: the way an operator ships a
// game and a player's updater installs and maintains it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/chunk_index.h"
#include "engine/folder_lock.h"
#include "engine/sha256.h"
#include "php_server.h"
#include "publisher/published_manifest.h"
#include "run_program.h"
#include "test_files.h"

namespace publisher_test {
namespace {

using testing_support::ProgramResult;
using testing_support::RunProgram;

namespace fs = std::filesystem;

// One path serves as a file in the game folder, as the value of --critical when publishing and as
// the value of --game when updating, so a change here moves all three together.
constexpr const char* kGame = "bin/game";
constexpr const char* kOnce = "config/user settings.cfg";
constexpr const char* kAllCurrent = "All files are up to date";
constexpr const char* kDownloaded = "Download complete";

// Each test gets fresh game, server and install folders under one root. A test edits game(), calls
// PublishGame() and then Update(); that order matters, because the first PublishGame() starts the
// server whose address Update() passes on.
class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& folder : {game(), install(), scratch()}) fs::create_directories(folder);
    InstallDownloadPhp(server());
    WriteFile(game() / kGame, "#!/bin/sh\necho game\n");
    WriteFile(game() / kOnce, "volume=7\n");
    WriteFile(game() / "readme.txt", "version 1\n");
    // The name holds characters that are special in XML (&, <, >, ') and one that would begin the
    // fragment of a URL (#), so it has to survive both kinds of escaping.
    WriteFile(game() / "docs/Q&A <notes> 'draft' #1.txt", "escaped in the manifest\n");
    // Map sizes run from 100 bytes for zone 0 to 2050 for zone 39, and their letters start again
    // at 'a' when i reaches 26.
    for (int i = 0; i < 40; ++i) {
      WriteFile(game() / ("maps/Région Nord/zone " + std::to_string(i) + ".map"),
                std::string(100 + i * 50, static_cast<char>('a' + i % 26)));
      WriteFile(game() / ("sounds/Ünïcode Ström/s " + std::to_string(i) + ".ogg"),
                RandomBytes(4096, 100 + i));
    }
  }

  void PublishGame() {
    ProgramResult result = RunProgram(
        PUBLISH_PROGRAM,
        {game().string(), server().string(), "--critical", kGame, "--once", "config/*.cfg"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    // Later calls publish into the same folder while the first server keeps running, so its
    // address stays the same within a test.
    if (!php_) php_ = std::make_unique<PhpServer>(server());
  }

  // The result is returned unchecked, because some tests expect the run to fail.
  ProgramResult Update(bool fullCheck = false) {
    std::vector<std::string> arguments = {"--dir",     install().string(), "--server",
                                          php_->url(), "--game",           kGame};
    if (fullCheck) arguments.push_back("--full-check");
    return RunProgram(UPDATER_CLI_PROGRAM, arguments);
  }

  // The installed files without the update mark and the run lock's file.
  TreeSnapshot Installed() const {
    TreeSnapshot snapshot = Snapshot(install());
    // Neither file has a counterpart in game(), so leaving them in would upset the count that
    // ExpectInstallMatchesGame compares.
    snapshot.erase("bin/data.dat");
    snapshot.erase(engine::kRunLockName);
    return snapshot;
  }
  // Paths whose content or inode differ: a file the updater fetched is a new inode.
  static std::vector<std::string> Rewritten(const TreeSnapshot& before, const TreeSnapshot& after) {
    std::vector<std::string> paths;
    // Only paths in `after` are walked, so a file that vanished is not reported here; the count in
    // ExpectInstallMatchesGame catches that.
    for (const auto& [path, entry] : after)
      if (!before.count(path) || !(before.at(path) == entry)) paths.push_back(path);
    return paths;
  }
  void ExpectInstallMatchesGame() {
    TreeSnapshot source = Snapshot(game());
    TreeSnapshot installed = Installed();
    // Equal counts, together with each source path being found below, mean that the two sets of
    // paths are the same, so a surplus installed file fails as well.
    ASSERT_EQ(installed.size(), source.size());
    for (const auto& [path, entry] : source) {
      ASSERT_TRUE(installed.count(path)) << path;
      // Only the content is compared, since an installed copy has an inode of its own. EXPECT_TRUE
      // keeps the bytes of a large file out of the failure message.
      EXPECT_TRUE(installed.at(path).content == entry.content) << path;
    }
  }
  std::uint64_t NewestPublishedTimestamp() const {
    publisher::ManifestReadResult read =
        publisher::ReadManifestXml(ReadFile(server() / "files.xml"));
    // The updater's mark is expected to hold this maximum over the entries; without entries it
    // stays 0.
    std::uint64_t newest = 0;
    for (const auto& entry : read.manifest.entries) newest = std::max(newest, entry.timestamp);
    return newest;
  }

  fs::path game() const { return root_ / "game"; }
  fs::path server() const { return root_ / "server"; }
  fs::path install() const { return root_ / "install"; }
  fs::path scratch() const { return root_ / "scratch"; }

  // Members are destroyed in reverse order, so the server object goes before the folder it serves
  // from.
  ScratchDir root_;
  std::unique_ptr<PhpServer> php_;
};

TEST_F(EndToEndTest, InstallsAnEmptyFolderByteForByteThenFindsNothingToFetch) {
  // Two files whose compressed form is above 9,437,184 bytes travel by GET, the rest in batches.
  WriteFile(game() / "data/world one.pak", RandomBytes(9600000, 1));
  // Random bytes hardly shrink under bzip2, so 9,600,000 and 9,700,000 bytes both stay above the
  // limit once compressed.
  WriteFile(game() / "data/Ünïcode/world two.pak", RandomBytes(9700000, 2));
  PublishGame();

  ProgramResult first = Update();
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_NE(first.out.find(kDownloaded), std::string::npos) << first.out;
  ExpectInstallMatchesGame();
  std::string mark = ReadFile(install() / "bin/data.dat");
  ASSERT_EQ(mark.size(), 8u);
  std::uint64_t stored = 0;
  std::memcpy(&stored, mark.data(), 8);  // little-endian, as on every platform we build for
  EXPECT_EQ(stored, NewestPublishedTimestamp());

  // The snapshot includes inodes, so a second run that fetched a file again with identical bytes
  // would still show up in Rewritten.
  TreeSnapshot before = Installed();
  ProgramResult second = Update();
  ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
  EXPECT_NE(second.out.find(kAllCurrent), std::string::npos) << second.out;
  EXPECT_EQ(Rewritten(before, Installed()), std::vector<std::string>{});
}

TEST_F(EndToEndTest, QuickRunFetchesExactlyTheRepublishedChange) {
  PublishGame();
  ASSERT_EQ(Update().exitCode, 0);
  TreeSnapshot before = Installed();

  // The new text is as long as the old one, 10 bytes, so the size cannot give the change away.
  WriteFile(game() / "readme.txt", "version 2\n");
  SetModified(game() / "readme.txt", 1000000000);  // an old time must not hide the change
  PublishGame();
  ProgramResult run = Update();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find(kDownloaded), std::string::npos) << run.out;
  EXPECT_EQ(Rewritten(before, Installed()), std::vector<std::string>{"readme.txt"});
  ExpectInstallMatchesGame();
}

TEST_F(EndToEndTest, QuickRunTrustsTimeStampsAndFullCheckRepairs) {
  PublishGame();
  ASSERT_EQ(Update().exitCode, 0);
  const fs::path damaged = install() / "maps/Région Nord/zone 3.map";
  const std::string original = ReadFile(damaged);
  // Zone 3 has 100 + 3 * 50 = 250 bytes and the replacement has as many. Nothing is republished
  // either, so the quick run leaves the damage in place and only hashing the content reveals it.
  WriteFile(damaged, std::string(original.size(), '#'));

  ProgramResult quick = Update();
  ASSERT_EQ(quick.exitCode, 0) << quick.out << quick.err;
  EXPECT_EQ(ReadFile(damaged), std::string(original.size(), '#'));

  // Taken after the damage, so the repaired file is the one difference the full check may leave.
  TreeSnapshot before = Installed();
  ProgramResult full = Update(/*fullCheck=*/true);
  ASSERT_EQ(full.exitCode, 0) << full.out << full.err;
  EXPECT_EQ(ReadFile(damaged), original);
  EXPECT_EQ(Rewritten(before, Installed()),
            std::vector<std::string>{"maps/Région Nord/zone 3.map"});
}

TEST_F(EndToEndTest, CriticalFileIsRehashedInQuickMode) {
  PublishGame();
  ASSERT_EQ(Update().exitCode, 0);
  // Nothing is republished here, just as in the damaged map test, but this path was published with
  // --critical, so a quick run has to restore it.
  WriteFile(install() / kGame, "#!/bin/sh\necho cheat\n");
  ProgramResult run = Update();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(ReadFile(install() / kGame), ReadFile(game() / kGame));
}

TEST_F(EndToEndTest, OnceFileEditedByThePlayerSurvivesEveryRun) {
  PublishGame();
  ASSERT_EQ(Update().exitCode, 0);
  // From here on the file belongs to the player: a quick run, a full check and a run after a new
  // default must all keep this text.
  WriteFile(install() / kOnce, "volume=2\n");

  EXPECT_EQ(Update().exitCode, 0);
  EXPECT_EQ(Update(/*fullCheck=*/true).exitCode, 0);
  WriteFile(game() / kOnce, "volume=9\n");  // a new default from the operator
  // This second change proves that the new publication did reach the install, so the untouched
  // config file is not merely the result of a run that fetched nothing.
  WriteFile(game() / "readme.txt", "version 2\n");
  PublishGame();
  ProgramResult run = Update();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(ReadFile(install() / kOnce), "volume=2\n");
  EXPECT_EQ(ReadFile(install() / "readme.txt"), "version 2\n");
}

TEST_F(EndToEndTest, FileMissingOnTheServerFailsWithItsName) {
  PublishGame();
  // Removed after publishing, so the manifest still lists the file and the updater asks for it.
  fs::remove(server() / "sounds/Ünïcode Ström/s 7.ogg.bz2");
  ProgramResult run = Update();
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  // The message shows the path with backslashes and without .bz2, and the newline in the expected
  // text shows that nothing follows the name.
  EXPECT_NE(run.err.find("Unable to download...: sounds\\Ünïcode Ström\\s 7.ogg\n"),
            std::string::npos)
      << run.err;
  // A failed run must not leave the mark behind, since it would record an incomplete install as
  // current.
  EXPECT_FALSE(fs::exists(install() / "bin/data.dat"));
}

// `publish check` proves the indexes of a publication, and names what would keep one from
// serving patches.
TEST_F(EndToEndTest, CheckProvesEveryIndexAndNamesTheBrokenOne) {
  WriteFile(game() / "data/world.pak", RandomBytes(3'000'000, 7));
  // A run of one letter compresses to very little, yet the count of 2 expected below includes this
  // file, so the compressed size is not what earns a file its index.
  WriteFile(game() / "data/music.pak", std::string(2'500'000, 'm'));
  PublishGame();
  // The untouched publication has to pass first; otherwise the exit code 1 of the broken cases
  // would prove nothing.
  const ProgramResult sound = RunProgram(PUBLISH_PROGRAM, {"check", server().string()});
  ASSERT_EQ(sound.exitCode, 0) << sound.out << sound.err;
  EXPECT_NE(sound.out.find(": 2 chunk indexes, "), std::string::npos) << sound.out;
  EXPECT_NE(sound.out.find(", 0 with problems"), std::string::npos) << sound.out;

  const fs::path stream = server() / "data/world.pak.bz2";
  const fs::path index = server() / "data/world.pak.bz2.chunks";
  const fs::path manifest = server() / "files.xml";
  // The good contents stay in memory because each case below overwrites the files on disk.
  const std::string goodStream = ReadFile(stream);
  const std::string goodIndex = ReadFile(index);
  const std::string goodManifest = ReadFile(manifest);
  const std::optional<engine::ChunkIndex> decoded = engine::DecodeChunkIndex(goodIndex);
  ASSERT_TRUE(decoded);
  // The cases alter chunks[0] and chunks[1], so both must exist.
  ASSERT_GE(decoded->chunks.size(), 2u);
  std::string flipped = goodStream;
  flipped[flipped.size() / 2] ^= 0x20;
  // The index with one change, named by the manifest in its place.
  const auto altered = [&](void (*alter)(engine::ChunkIndex&)) {
    // Working on a copy keeps the changes of one case out of the next.
    engine::ChunkIndex changed = *decoded;
    alter(changed);
    return engine::EncodeChunkIndex(changed);
  };
  std::string otherMagic = goodIndex;
  otherMagic[0] = 'X';
  // With `named` false the manifest keeps the digest of the good index. With true it gets the
  // digest of the altered one, since the check would otherwise stop at "not the index the manifest
  // names" and never reach the problem the case is about.
  const struct {
    const char* name;
    std::string stream;
    std::optional<std::string> index;  // nothing: removed
    bool named;                        // the manifest names this index
    std::string problem;
  } cases[] = {
      {"a byte of the .bz2 changed", flipped, goodIndex, false, "does not decode from its offset"},
      {"the index of the other file", goodStream, ReadFile(server() / "data/music.pak.bz2.chunks"),
       false, "not the index the manifest names"},
      {"no index", goodStream, std::nullopt, false, "missing"},
      {"another magic number", goodStream, otherMagic, true,
       "not a chunk index of this version: no chunk index magic (\"VCHK\") at byte 0"},
      {"a block size digit of 10", goodStream,
       altered([](engine::ChunkIndex& changed) { changed.blockSizeDigit = 10; }), true,
       "not a chunk index of this version: a block size outside 1 to 9 at byte 5"},
      {"offsets that do not rise", goodStream, altered([](engine::ChunkIndex& changed) {
         // Equal offsets already count as not rising, and the fault is expected inside entry 1,
         // the later of the pair.
         changed.chunks[1].bitOffset = changed.chunks[0].bitOffset;
       }),
       true,
       "not a chunk index of this version: chunk offsets that do not rise at byte " +
           std::to_string(engine::ChunkEntryOffset(1) + 4)},
      {"lengths that do not add up to the file's", goodStream,
       altered([](engine::ChunkIndex& changed) { changed.chunks[0].length--; }), true,
       "its chunks make a file of another length"},
      {"a chunk's digest changed", goodStream,
       altered([](engine::ChunkIndex& changed) { changed.chunks[1].sha256[0] ^= 1; }), true,
       "chunk 1 decodes to other bytes than the index lists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stream, index and manifest are all set anew for each case, so exactly one fault is present
    // at a time.
    WriteFile(stream, c.stream);
    fs::remove(index);
    if (c.index) WriteFile(index, *c.index);
    std::string named = goodManifest;
    if (c.named) {
      const std::string from = engine::Sha256Hex(engine::Sha256Of(goodIndex));
      const std::size_t at = named.find(from);
      ASSERT_NE(at, std::string::npos);
      // The digest is taken from the case's own index, so a case with `named` true must carry one;
      // the case without an index has it false.
      named.replace(at, from.size(), engine::Sha256Hex(engine::Sha256Of(*c.index)));
    }
    WriteFile(manifest, named);
    const ProgramResult broken = RunProgram(PUBLISH_PROGRAM, {"check", server().string()});
    EXPECT_EQ(broken.exitCode, 1);
    const std::size_t line = broken.err.find("publish: data/world.pak.bz2.chunks: ");
    ASSERT_NE(line, std::string::npos) << broken.err;
    // The search is cut off at the end of the line, so the problem has to be reported on this
    // index's own line and not elsewhere in the output.
    EXPECT_NE(broken.err.substr(line, broken.err.find('\n', line) - line).find(c.problem),
              std::string::npos)
        << broken.err;
    EXPECT_NE(broken.out.find(", 1 with problems"), std::string::npos) << broken.out;
  }
}

}  // namespace
}  // namespace publisher_test
