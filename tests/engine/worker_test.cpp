#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>

#include "engine/downloader_thread.h"
#include "engine/event_boxes.h"
#include "engine/update_mark.h"
#include "engine_fixture.h"
#include "platform/file_time.h"
#include "platform/folder.h"
#include "platform/main_thread.h"
#include "platform/message_box.h"
#include "publisher/signing_key.h"
#include "resources/message_catalog.h"
#include "update_server.h"

namespace engine {
namespace {

using testing_support::ListFiles;
using testing_support::PublishedFile;
using testing_support::ReadFile;
using testing_support::UpdateServer;
using testing_support::WriteFile;

class WorkerTest : public testing_support::EngineTest {
 protected:
  // The state every finished run leaves: bars full, labels hidden and empty, buttons enabled
  // after being disabled for the run.
  void ExpectFinished(const testing_support::RunOutcome& outcome) {
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(fileBar.Position(), 1);
    EXPECT_EQ(fileBar.Max(), 1);
    EXPECT_EQ(totalBar.Position(), 1);
    EXPECT_EQ(totalBar.Max(), 1);
    EXPECT_FALSE(download.visible_);
    EXPECT_FALSE(speed.visible_);
    EXPECT_EQ(download.text, "");
    EXPECT_EQ(startButton.history, (std::vector<bool>{false, true}));
    EXPECT_EQ(checkButton.history, (std::vector<bool>{false, true}));
  }

  UpdateServer server;
  std::vector<PublishedFile> game = {
      {"game.bin", testing_support::RandomBytes(50'000, 1), false, false, 0x100},
      {"data\\level 1.pak", "level one", false, false, 0x1D9F0A},
      {"data\\sub\\text.txt", "hello", true, false, 0x50},
  };
};

TEST_F(WorkerTest, UnreachableServer) {
  const auto outcome = Run(Settings(testing_support::RefusingAddress()));
  ExpectFinished(outcome);
  EXPECT_EQ(outcome.statusTag, 3);
  EXPECT_EQ(outcome.statusText, "Could not update files");
  ASSERT_EQ(boxes->All().size(), 1u);
  EXPECT_EQ(boxes->All()[0].caption, "Unable to download...");
  EXPECT_NE(boxes->All()[0].text.find("files.xml"), std::string::npos);
}

TEST_F(WorkerTest, RefusedManifestsLeaveAnEmptyStatusLine) {
  struct {
    std::string manifest;
    std::string box;
  } cases[] = {
      {"<files><normal></files>", "Start-end tags mismatch"},
      {"<files><timestamp/></files>", "Invalid XML (contains <timestamp />)!"},
      {"<html><body>404 Not Found</body></html>", "Invalid hash: \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    boxes->Clear();
    startButton.history.clear();
    checkButton.history.clear();
    server.Put("/files.xml", c.manifest);
    const auto outcome = Run(Settings(server.Address()));
    ExpectFinished(outcome);
    EXPECT_EQ(outcome.statusText, "");
    EXPECT_EQ(outcome.statusTag, 8);
    ASSERT_EQ(boxes->All().size(), 1u);
    EXPECT_EQ(boxes->All()[0].caption, "Error in XML file!");
    EXPECT_EQ(boxes->All()[0].text, c.box);
  }
}

TEST_F(WorkerTest, EmptyManifestIsUpToDateAndWritesNoMark) {
  server.Put("/files.xml", "<files/>");
  const auto outcome = Run(Settings(server.Address()));
  ExpectFinished(outcome);
  EXPECT_EQ(outcome.statusTag, 7);
  EXPECT_EQ(outcome.statusText, "All files are up to date, You may start the game");
  EXPECT_TRUE(ListFiles(install.Path()).empty());
}

TEST_F(WorkerTest, DownloadsThenFindsEverythingCurrent) {
  server.Publish(game);
  auto settings = Settings(server.Address());
  settings.gamePath = "game.bin";
  const auto first = Run(settings);
  ExpectFinished(first);
  ASSERT_EQ(first.statusTag, 6) << ::testing::PrintToString(boxes->Lines());
  EXPECT_EQ(first.statusText, "Download complete, You may start the game");
  EXPECT_TRUE(boxes->All().empty());
  for (const auto& file : game)
    EXPECT_EQ(ReadFile(install / platform::LocalPath(file.path)), file.content);
  // The mark holds the newest time stamp, in memory and in the file; no temporary remains.
  EXPECT_EQ(std::bit_cast<std::int64_t>(mark), 0x1D9F0A);
  EXPECT_EQ(ReadFile(install / "data.dat"), std::string("\x0A\x9F\x1D\0\0\0\0\0", 8));
  EXPECT_EQ(ListFiles(install.Path()), (std::vector<std::string>{"data.dat", "data/level 1.pak",
                                                                 "data/sub/text.txt", "game.bin"}));

  // The next run is quick: the critical file is hashed, the others judged by their stamps.
  const std::size_t requestsBefore = server.Requests().size();
  startButton.history.clear();
  checkButton.history.clear();
  const auto second = Run(settings);
  ExpectFinished(second);
  EXPECT_EQ(second.statusTag, 7);
  EXPECT_EQ(server.Requests().size(), requestsBefore + 1);  // files.xml only
}

// A run killed after its last file and before its mark leaves every file current and no mark:
// the next run's full check finds nothing to fetch and writes the mark all the same.
TEST_F(WorkerTest, AFullCheckThatFindsEverythingCurrentWritesTheMissingMark) {
  server.Publish(game);
  for (const auto& file : game) WriteFile(install / platform::LocalPath(file.path), file.content);
  const std::size_t requestsBefore = server.Requests().size();
  const auto outcome = Run(Settings(server.Address()));
  EXPECT_EQ(outcome.statusTag, 7);
  EXPECT_EQ(server.Requests().size(), requestsBefore + 1);  // files.xml only
  EXPECT_EQ(std::bit_cast<std::int64_t>(mark), 0x1D9F0A);
  EXPECT_EQ(ReadFile(install / "data.dat"), std::string("\x0A\x9F\x1D\0\0\0\0\0", 8));
}

TEST_F(WorkerTest, MarkOnlyGrows) {
  server.Publish(game);
  mark = std::bit_cast<double>(std::int64_t{0x7FFFFFFF});
  WriteFile(install / "data.dat", "keep");
  auto settings = Settings(server.Address());
  settings.fullCheck = true;
  const auto outcome = Run(settings);
  EXPECT_EQ(outcome.statusTag, 6);
  EXPECT_EQ(std::bit_cast<std::int64_t>(mark), 0x7FFFFFFF);
  EXPECT_EQ(ReadFile(install / "data.dat"), "keep");
}

TEST_F(WorkerTest, AStampFarAheadOfTheClockRaisesTheMarkOnlyToTheClock) {
  const auto now = static_cast<std::int64_t>(platform::CurrentFileTime());
  std::vector<PublishedFile> files = {
      {"far.bin", "from the far future", false, false, 0x7FEFFFFFFFFFFFFF},
      {"now.bin", "today", false, false, now}};
  server.Publish(files);
  ASSERT_EQ(Run(Settings(server.Address())).statusTag, 6);
  const auto raised = std::bit_cast<std::int64_t>(mark);
  EXPECT_GE(raised, now);
  EXPECT_LE(raised, static_cast<std::int64_t>(platform::CurrentFileTime()));

  // A file published a moment later still reaches the next quick run, however often the
  // player starts the game.
  files[1] = {"now.bin", "a moment later", false, false, raised + 1};
  server.Publish(files);
  ASSERT_EQ(Run(Settings(server.Address())).statusTag, 6);
  EXPECT_EQ(ReadFile(install / "now.bin"), "a moment later");
}

TEST_F(WorkerTest, AMarkAboveTheClockCountsAsNoMarkAndOneRunHealsIt) {
  server.Publish(game);
  for (const auto& file : game) WriteFile(install / platform::LocalPath(file.path), "old");
  mark = std::bit_cast<double>(std::int64_t{0x7FEFFFFFFFFFFFFF});
  WriteFile(install / "data.dat", std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xEF\x7F", 8));
  ASSERT_EQ(Run(Settings(server.Address())).statusTag, 6);
  for (const auto& file : game)
    EXPECT_EQ(ReadFile(install / platform::LocalPath(file.path)), file.content) << file.path;
  EXPECT_EQ(std::bit_cast<std::int64_t>(mark), 0x1D9F0A);
  EXPECT_EQ(ReadFile(install / "data.dat"), std::string("\x0A\x9F\x1D\0\0\0\0\0", 8));
}

TEST_F(WorkerTest, MarkLiesInTheGameProgramsFolder) {
  server.Publish(game);
  auto settings = Settings(server.Address());
  settings.gamePath = "system\\game.bin";
  ASSERT_EQ(Run(settings).statusTag, 6);
  EXPECT_EQ(ReadFile(install / "system/data.dat").size(), 8u);
}

TEST_F(WorkerTest, FailedDownloadEndsTheProcessWithoutAMark) {
  server.Publish(game);
  server.Remove("/data/level 1.pak.bz2");
  const auto outcome = Run(Settings(server.Address()));
  EXPECT_FALSE(outcome.finished);
  EXPECT_EQ(outcome.endedProcess, 0);
  EXPECT_EQ(outcome.statusTag, 3);
  EXPECT_EQ(mark, 0);
  EXPECT_FALSE(testing_support::Exists(install / "data.dat"));
}

TEST_F(WorkerTest, ADigestMismatchFailsTheRunAndWritesNoMark) {
  server.Publish(game);
  server.Put("/game.bin.bz2", testing_support::Bzip2("not the game"));
  const auto outcome = Run(Settings(server.Address()));
  EXPECT_EQ(outcome.endedProcess, 0);
  EXPECT_EQ(outcome.statusText, "Could not update files");
  EXPECT_FALSE(testing_support::Exists(install / "game.bin"));
  EXPECT_FALSE(testing_support::Exists(install / "data.dat"));
}

TEST_F(WorkerTest, AnExceptionIsShownAndTheRunEndsWithoutFinish) {
  platform::SetApplicationTitle("Updater");
  server.Put("/files.xml",
             "<files><normal path=\"a\" hash=\"0123456789abcdef0123456789abcdef\" "
             "size=\"1\" timestamp=\"\"/></files>");
  const auto outcome = Run(Settings(server.Address()));
  EXPECT_FALSE(outcome.finished);
  EXPECT_EQ(startButton.history, std::vector<bool>{false});
  ASSERT_EQ(boxes->All().size(), 1u);
  EXPECT_EQ(boxes->All()[0].caption, "Updater");
  EXPECT_EQ(boxes->All()[0].text, "'0x' is not a valid integer value.");
}

// Not only the platform's exceptions: anything a stage lets escape ends the run through the
// same box, so that the window never waits for a worker that is gone.
TEST_F(WorkerTest, AnyExceptionEndsTheRunThroughTheExceptionBox) {
  platform::SetApplicationTitle("Updater");
  server.Publish(game,
                 "<self path=\"updater\" hash=\"0123456789abcdef0123456789abcdef\" "
                 "size=\"10\"/>");
  struct {
    std::function<void()> raise;
    std::string text;
  } cases[] = {
      {[] { throw std::bad_alloc(); }, std::string(std::bad_alloc().what()) + "."},
      {[] { throw std::out_of_range("vector::at"); }, "vector::at."},
      {[] { throw 42; }, "Unknown exception."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    boxes->Clear();
    startButton.history.clear();
    auto settings = Settings(server.Address());
    settings.selfUpdate = [&c](const Downloader&, const File&) {
      c.raise();
      return SelfUpdateEnd::kCurrent;
    };
    const auto outcome = Run(settings);
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(startButton.history, std::vector<bool>{false});
    ASSERT_EQ(boxes->All().size(), 1u);
    EXPECT_EQ(boxes->All()[0].caption, "Updater");
    EXPECT_EQ(boxes->All()[0].text, c.text);
  }
}

TEST_F(WorkerTest, AddressWithoutTrailingSlashIsRefusedBeforeAnyRun) {
  for (const char* address : {"http://example.com/updates", ""}) {
    const auto event = AddressRefusal(address);
    ASSERT_TRUE(event) << address;
    const platform::BoxMessage refusal = BoxFor(*event, messages, resources::kEnglishBase);
    EXPECT_EQ(refusal.caption, "Error");
    EXPECT_EQ(refusal.text, "Address is not ending with \"/\"! (Did you use Tavrosk?)");
  }
  EXPECT_FALSE(AddressRefusal("http://example.com/updates/"));
}

TEST_F(WorkerTest, AShortStringTableEndsTheRunWithTheExceptionBox) {
  platform::SetApplicationTitle("Updater");
  server.Publish(game);
  messages.resize(resources::kMsgDownloadingList);  // message 8 is missing
  const auto outcome = Run(Settings(server.Address()));
  EXPECT_FALSE(outcome.finished);
  EXPECT_EQ(startButton.history, std::vector<bool>{false});
  ASSERT_EQ(boxes->All().size(), 1u);
  EXPECT_EQ(boxes->All()[0].caption, "Updater");
  EXPECT_EQ(boxes->All()[0].text, "List index out of bounds (8)");
}

TEST_F(WorkerTest, SelfEntryIsHandedToTheSelfUpdate) {
  const std::string self =
      "<self path=\"updater\" hash=\"0123456789abcdef0123456789abcdef\" size=\"7\"/>";
  server.Publish(game, self);
  struct {
    SelfUpdateEnd result;
    bool finished;
    bool verified;
  } cases[] = {{SelfUpdateEnd::kCurrent, true, true},
               {SelfUpdateEnd::kFailed, true, false},
               {SelfUpdateEnd::kHandedOver, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.result));
    auto settings = Settings(server.Address());
    std::string seen;
    settings.selfUpdate = [&](const Downloader&, const File& entry) {
      seen = platform::LocalPath(std::string(entry.path.begin(), entry.path.end()));
      return c.result;
    };
    testing_support::ScratchDir fresh;
    settings.installDir = fresh.Path();
    const auto outcome = Run(settings);
    EXPECT_EQ(seen, "updater");
    EXPECT_EQ(outcome.finished, c.finished);
    EXPECT_EQ(testing_support::Exists(fresh / "game.bin"), c.verified);
  }
}

// A folder at the name of the update mark or of the serial store counts as none: the signed run
// that installed the files ends as a successful run does, and leaves the folder as it is.
TEST_F(WorkerTest, AFolderAtTheMarksOrTheStoresNameDoesNotFailTheRun) {
  EVP_PKEY* generated = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  ASSERT_NE(generated, nullptr);
  const publisher::SigningKey key(generated);
  std::string publicKey(32, '\0');
  std::size_t keyLength = publicKey.size();
  ASSERT_EQ(EVP_PKEY_get_raw_public_key(
                generated, reinterpret_cast<unsigned char*>(publicKey.data()), &keyLength),
            1);
  server.Publish(game);
  std::string manifest = testing_support::ManifestFor(game);
  manifest.replace(manifest.find("<files>"), 7, "<files serial=\"5\">");
  server.Put("/files.xml", manifest);
  server.Put("/files.xml.sig", key.Sign(manifest));
  for (const char* name : {"data.dat", "serial.dat"}) {
    SCOPED_TRACE(name);
    testing_support::ScratchDir fresh;
    std::filesystem::create_directory(fresh / name);
    auto settings = Settings(server.Address());
    settings.installDir = fresh.Path();
    settings.publicKeys = {publicKey};
    const auto outcome = Run(settings);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.statusTag, 6);
    EXPECT_TRUE(boxes->All().empty()) << ::testing::PrintToString(boxes->Lines());
    EXPECT_TRUE(std::filesystem::is_directory(fresh / name));
    EXPECT_EQ(ReadFile(fresh / "game.bin"), game[0].content);
    boxes->Clear();
  }
}

TEST_F(WorkerTest, LeftoversOfAnInterruptedRunAreRemoved) {
  server.Publish(game);
  WriteFile(install / ".game.bin.0123456789ab.partial", "half");
  WriteFile(install / "data/.level 1.pak.89abcdef0123.partial", "half");
  WriteFile(install / "data/unlisted.txt", "mine");
  ASSERT_EQ(Run(Settings(server.Address())).statusTag, 6);
  EXPECT_EQ(ListFiles(install.Path()),
            (std::vector<std::string>{"data.dat", "data/level 1.pak", "data/sub/text.txt",
                                      "data/unlisted.txt", "game.bin"}));
}

TEST_F(WorkerTest, TheCleanupRemovesOnlyTemporariesItsOwnRunsLeave) {
  struct {
    const char* name;
    const char* file;  // planted in a folder where the game is already current
    bool published;    // the manifest lists it, with the planted content
    bool kept;
  } cases[] = {
      {"leftover of a run", ".game.bin.0123456789ab.partial", false, false},
      {"leftover in a subfolder", "data/sub/.text.txt.fedcba987654.partial", false, false},
      {"published file named like a temporary", "data/.cache.0123456789ab.partial", true, true},
      {"unrelated dot-file", "data/.settings", false, true},
      {"the earlier fixed form", ".game.bin.partial", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PublishedFile> files = game;
    std::string listed = c.file;
    std::replace(listed.begin(), listed.end(), '/', '\\');
    if (c.published) files.push_back({listed, "published"});
    UpdateServer caseServer;
    caseServer.Publish(files);
    testing_support::ScratchDir fresh;
    for (const auto& file : files) WriteFile(fresh / platform::LocalPath(file.path), file.content);
    WriteFile(fresh / c.file, c.published ? "published" : "planted");
    auto settings = Settings(caseServer.Address());
    settings.installDir = fresh.Path();
    mark = 0;  // every row hashes its files
    // Nothing to fetch: a published file removed by the cleanup would be fetched again.
    EXPECT_EQ(Run(settings).statusTag, 7) << ::testing::PrintToString(boxes->Lines());
    EXPECT_EQ(testing_support::Exists(fresh / c.file), c.kept);
  }
}

TEST_F(WorkerTest, ALinkPlantedAtATemporaryNameDuringTheRunIsNotFollowed) {
  testing_support::ScratchDir outside;
  WriteFile(outside / "victim", "outside");
  server.Publish(game);
  // Planted once the cleanup has run, just before the files arrive, at the names an updater
  // with fixed temporary names would write through.
  server.SetScript([&](const httplib::Request& request, httplib::Response&) {
    if (request.path == "/game.bin.bz2" || request.path == "/download.php") {
      std::error_code ignored;
      std::filesystem::create_symlink(outside / "victim", install / ".game.bin.partial", ignored);
      std::filesystem::create_symlink(outside / "victim", install / "data/.level 1.pak.partial",
                                      ignored);
    }
    return false;
  });
  const auto outcome = Run(Settings(server.Address()));
  EXPECT_EQ(outcome.statusTag, 6) << ::testing::PrintToString(boxes->Lines());
  EXPECT_TRUE(ReadFile(outside / "victim") == "outside") << "written through the link";
  for (const auto& file : game)
    EXPECT_EQ(ReadFile(install / platform::LocalPath(file.path)), file.content) << file.path;
}

// Links below the install folder, there before the run or planted while it works: nothing
// outside changes, whichever way the kernel resolves paths. A link on the way to a file refuses
// that file with the "Invalid path" box; a link at a file's own name is replaced by the file.
TEST_F(WorkerTest, LinksOnTheWayWriteNothingOutside) {
  enum class When { kBefore, kDuringTheRun };
  struct {
    const char* name;
    When when;
    const char* link;  // below the install folder
    const char* to;    // "@" stands for the outside folder
    std::vector<std::string> boxes;
    bool replacedByFile;  // the link's name ends as a regular file
  } cases[] = {
      {"a folder leading out", When::kBefore, "data", "@", {"40: Invalid path: data"}, false},
      {"a folder staying inside",
       When::kBefore,
       "data",
       "elsewhere",
       {"40: Invalid path: data"},
       false},
      {"a folder leading out, planted while the files arrive",
       When::kDuringTheRun,
       "data",
       "@",
       // The critical file comes first; the batch fails as a refused write does.
       {"40: Invalid path: data\\sub\\text.txt", "Unable to download...: \nTotal Progress"},
       false},
      {"a file's own name", When::kBefore, "game.bin", "@/victim", {}, true},
      {"the update mark's name", When::kBefore, "data.dat", "@/victim", {}, true},
  };
  for (const bool partByPart : {false, true}) {
    platform::UsePartByPartResolution(partByPart);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (partByPart ? ", part by part" : ", openat2"));
      testing_support::ScratchDir fresh, outside;
      WriteFile(outside / "victim", "outside");
      std::filesystem::create_directory(fresh / "elsewhere");
      std::string to = c.to;
      if (to[0] == '@') to = outside.Path() + to.substr(1);
      const auto plant = [&] { std::filesystem::create_symlink(to, fresh / c.link); };
      UpdateServer caseServer;
      caseServer.Publish(game);
      if (c.when == When::kBefore) {
        plant();
      } else {
        // After the folders were made, before the first file of the batch is opened.
        caseServer.SetScript([&](const httplib::Request& request, httplib::Response&) {
          if (request.path == "/download.php") {
            std::filesystem::rename(fresh / c.link, fresh / "moved");
            plant();
          }
          return false;
        });
      }
      auto settings = Settings(caseServer.Address());
      settings.installDir = fresh.Path();
      mark = 0;
      boxes->Clear();
      const auto outcome = Run(settings);
      EXPECT_EQ(boxes->Lines(), c.boxes);
      EXPECT_EQ(outcome.statusTag, c.boxes.empty() ? 6 : 3);
      EXPECT_EQ(ListFiles(outside.Path()), std::vector<std::string>{"victim"});
      EXPECT_EQ(ReadFile(outside / "victim"), "outside");
      EXPECT_TRUE(ListFiles(fresh / "elsewhere").empty());
      EXPECT_EQ(std::filesystem::is_regular_file(std::filesystem::symlink_status(fresh / c.link)),
                c.replacedByFile);
    }
  }
  platform::UsePartByPartResolution(false);
}

// The window's language buttons switch the language on the main thread while the worker
// reports. The worker reads messages that never change under it (the TSan build checks that),
// and every status line reaches the window in the language current when it arrives.
TEST_F(WorkerTest, SwitchingTheLanguageWhileFilesArrive) {
  std::vector<PublishedFile> tiles;
  for (int i = 0; i < 300; ++i)
    tiles.push_back({"maps\\tile" + std::to_string(i), "tile " + std::to_string(i)});
  server.Publish(tiles);
  const auto languages = std::make_shared<resources::MessageCatalog>(
      std::map<int, resources::MessageList>{
          {resources::kEnglishBase, resources::ShippedMessageTable(resources::kEnglishBase)},
          {resources::kSecondLanguageBase,
           resources::ShippedMessageTable(resources::kSecondLanguageBase)}},
      resources::kEnglishBase);
  // Main thread: a text is in the current language when it begins with one of its messages.
  struct CheckingLabel : testing_support::FakeLabel {
    void SetText(const std::string& value) override {
      FakeLabel::SetText(value);
      const resources::MessageList& current = languages->Table(languages->Base());
      if (!value.empty() &&
          std::none_of(current.begin() + 1, current.end(),
                       [&](const std::string& m) { return value.rfind(m, 0) == 0; }))
        elsewhere.push_back(value);
    }
    std::shared_ptr<resources::MessageCatalog> languages;
    std::vector<std::string> elsewhere;
  } line;
  line.languages = languages;
  DownloadSettings settings = Settings(server.Address());
  settings.messages = languages;
  settings.ui.statusLabel = &line;
  {
    TDownloaderThread worker(mark, taskbar, settings);
    worker.Start();
    while (worker.end() == RunEnd::kRunning) {
      platform::WaitAndPumpMainThread(std::chrono::milliseconds(1));
      // As a language button does, between two of the worker's display changes.
      languages->Select(resources::kSecondLanguageBase - languages->Base());
    }
    worker.WaitFor();
    EXPECT_TRUE(worker.reachedFinish());
  }
  platform::PumpMainThread();
  EXPECT_EQ(line.tag_, resources::kMsgDownloadComplete);
  EXPECT_TRUE(line.elsewhere.empty()) << ::testing::PrintToString(line.elsewhere);
}

}  // namespace
}  // namespace engine
