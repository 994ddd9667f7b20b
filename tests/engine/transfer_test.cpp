#include "engine/transfer.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "engine/self_update.h"
#include "engine/stream_writer.h"
#include "engine/temporary_files.h"
#include "engine_fixture.h"
#include "platform/disk_space.h"
#include "platform/text.h"
#include "update_server.h"

namespace engine {
namespace {

using testing_support::Bzip2;
using testing_support::Exists;
using testing_support::ListFiles;
using testing_support::Md5Hex;
using testing_support::PublishedFile;
using testing_support::ReadFile;
using testing_support::UpdateServer;
using testing_support::WriteFile;

struct Listed {
  std::string path;
  std::string content;
  std::int64_t size = 0;  // 0: the length of the compressed content
  std::optional<std::int64_t> length;
};

// While it lives, a write that would take a regular file beyond `bytes` fails (EFBIG, from the
// file size limit); with 0 every write fails, as writes do on a full disk. The limit is the
// process's: no other test may run meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);  // report the error instead of ending the process
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = SIG_DFL;
};

// While it lives, every disk has the free space that `figure` gives.
class FakeFreeSpace {
 public:
  explicit FakeFreeSpace(platform::FreeDiskSpaceFigure figure) {
    platform::SetFreeDiskSpaceForTesting(std::move(figure));
  }
  ~FakeFreeSpace() { platform::SetFreeDiskSpaceForTesting(nullptr); }
  FakeFreeSpace(const FakeFreeSpace&) = delete;
  FakeFreeSpace& operator=(const FakeFreeSpace&) = delete;
};

// The bytes of every file below `folder`, temporaries included.
std::uint64_t BytesIn(const std::string& folder) {
  std::uint64_t bytes = 0;
  for (const std::string& name : ListFiles(folder))
    bytes += std::filesystem::file_size(folder + "/" + name);
  return bytes;
}

constexpr std::int64_t kBig = kBigFileThreshold + 1;

class TransferTest : public testing_support::EngineTest {
 protected:
  // Publishes the files and returns their download list, closed by the end entry.
  std::vector<File> Publish(const std::vector<Listed>& files) { return Publish(server, files); }
  std::vector<File> Publish(UpdateServer& target, const std::vector<Listed>& files) {
    std::vector<PublishedFile> published;
    std::vector<File> list;
    std::int64_t total = 0;
    for (const Listed& file : files) {
      published.push_back({file.path, file.content});
      const std::int64_t size =
          file.size ? file.size : static_cast<std::int64_t>(Bzip2(file.content).size());
      list.emplace_back(false, false, platform::Utf8ToUtf16(file.path), Md5Hex(file.content), size,
                        1);
      list.back().length = file.length;
      total += size;
    }
    target.Publish(published);
    list.emplace_back();
    totalBytes = total;
    return list;
  }

  bool Download(std::vector<File>& list) { return Download(server, list); }
  bool Download(const UpdateServer& target, std::vector<File>& list) {
    return Download(Settings(target.Address()), list);
  }
  bool Download(const DownloadSettings& settings, std::vector<File>& list) {
    stage = StagePieces(settings);
    stage->counters.totalBytes = totalBytes;
    return DownloadFiles(stage->downloader(), settings.gamePath, list) == StageEnd::kDone;
  }

  std::vector<std::string> RequestLines() const { return RequestLines(server); }
  static std::vector<std::string> RequestLines(const UpdateServer& target) {
    std::vector<std::string> lines;
    for (const auto& request : target.Requests())
      lines.push_back(request.method == "GET" ? "GET " + request.target
                                              : "POST " + request.path + " " + request.batchList);
    return lines;
  }

  std::string Local(const std::string& path) const { return install / platform::LocalPath(path); }

  UpdateServer server;
  std::unique_ptr<Stage> stage;
  std::int64_t totalBytes = 0;
};

TEST_F(TransferTest, BigFilesAloneSmallFilesInBatchesAboveTheLimit) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> sizes;
    std::vector<std::string> requests;
  } cases[] = {
      {"threshold is not big",
       {9'437'185, 9'437'184, 100},
       {"GET /f0.bz2", "POST /download.php f1.bz2*f2.bz2"}},
      {"batch closes once the sum passes the limit",
       {5'242'880, 5'242'880, 5'242'880, 5'242'880, 5'242'880},
       {"POST /download.php f0.bz2*f1.bz2*f2.bz2*f3.bz2", "POST /download.php f4.bz2"}},
      {"exactly the limit does not close a batch",
       {9'437'184, 9'437'184, 100},
       {"POST /download.php f0.bz2*f1.bz2*f2.bz2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Listed> files;
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
      files.push_back({"f" + std::to_string(i), "content " + std::to_string(i), c.sizes[i]});
    UpdateServer caseServer;
    std::vector<File> list = Publish(caseServer, files);
    ASSERT_TRUE(Download(caseServer, list)) << ::testing::PrintToString(boxes->Lines());
    EXPECT_EQ(RequestLines(caseServer), c.requests);
    for (const Listed& file : files) EXPECT_EQ(ReadFile(Local(file.path)), file.content);
  }
}

TEST_F(TransferTest, AddressesAndBatchListsKeepTheirForms) {
  ShownEvents shown;
  EXPECT_EQ(BigFileAddress("http://h/g/", u"data\\my file.dat", shown),
            "http://h/g/data/my%20file.dat.bz2");
  EXPECT_EQ(BigFileAddress("http://h/", u"Ünïcode/ä+b&c.bin", shown),
            "http://h/%C3%9Cn%C3%AFcode/%C3%A4%2Bb%26c.bin.bz2");

  std::vector<File> list = Publish({{"data\\a b.txt", "big", 9'437'185},
                                    {"a.txt", "one"},
                                    {"b\\c.txt", "two"},
                                    {"data\\a b 2.txt", "three"}});
  ASSERT_TRUE(Download(list)) << ::testing::PrintToString(boxes->Lines());
  EXPECT_EQ(RequestLines(), (std::vector<std::string>{
                                "GET /data/a%20b.txt.bz2",
                                "POST /download.php a.txt.bz2*b\\c.txt.bz2*data\\a b 2.txt.bz2"}));
  EXPECT_EQ(ReadFile(Local("data/a b.txt")), "big");
  EXPECT_EQ(ReadFile(Local("b/c.txt")), "two");
}

TEST_F(TransferTest, StreamsInOneChunkAndAStreamInManyChunks) {
  const std::string a = testing_support::RandomBytes(200'000, 1);
  const std::string b = "second file";
  const std::string c = testing_support::RandomBytes(70'000, 2);
  std::vector<File> list = Publish({{"a", a}, {"b", b}, {"c", c}});
  stage = StagePieces(Settings(server.Address()));
  StreamWriter& writer = stage->writer;
  writer.Begin(list, 0);
  stage->counters.totalBytes = totalBytes;
  stage->counters.Restart();

  // a and b arrive in one chunk; c arrives one byte at a time.
  std::string first = Bzip2(a) + Bzip2(b);
  EXPECT_EQ(WriteDownloadedData(first.data(), 1, first.size(), &writer), first.size());
  EXPECT_EQ(writer.currentFile(), 2u);
  EXPECT_EQ(ReadFile(Local("a")), a);
  EXPECT_EQ(ReadFile(Local("b")), b);
  // The next file is already open, under a temporary name of its own.
  const std::vector<std::string> open = ListFiles(install.Path());
  EXPECT_EQ(std::count_if(open.begin(), open.end(),
                          [](const std::string& name) {
                            return name.rfind(".c.", 0) == 0 && IsTemporaryName(name);
                          }),
            1)
      << ::testing::PrintToString(open);
  std::string rest = Bzip2(c);
  for (char& byte : rest) ASSERT_EQ(WriteDownloadedData(&byte, 1, 1, &writer), 1u);
  EXPECT_EQ(writer.currentFile(), 3u);
  EXPECT_EQ(ReadFile(Local("c")), c);
  EXPECT_TRUE(writer.digestMatched());
  EXPECT_EQ(stage->counters.receivedBytes, first.size() + rest.size());
  EXPECT_EQ(ListFiles(install.Path()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(boxes->All().empty());

  // Bytes after the last listed stream are refused.
  std::string extra = "x";
  EXPECT_EQ(WriteDownloadedData(extra.data(), 1, 1, &writer), 0u);
  writer.ReportEvents();  // as the stage does once the transfer has returned
  ASSERT_EQ(boxes->All().size(), 1u);
  EXPECT_EQ(boxes->All()[0].caption, "BZ_Error: -2");
}

TEST_F(TransferTest, BigFileStreamsOfManyBlocks) {
  // Random bytes make blocks of about 900 kB compressed: two blocks, decoded side by side.
  const std::string content = testing_support::RandomBytes(1'000'000, 4);
  const std::string stream = Bzip2(content);
  std::string damaged = stream;
  damaged[stream.size() / 2] ^= 0x20;
  const struct {
    const char* name;
    std::string body;  // empty: the published stream
    std::vector<std::string> boxes;
  } cases[] = {
      {"whole stream", "", {}},
      {"a damaged block", damaged, {"BZ_Error: -4", "Unable to download..."}},
      {"cut short", stream.substr(0, stream.size() - 3000), {"Unable to download..."}},
      {"bytes after the stream", stream + "trailer", {"Unable to download..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes->Clear();
    WriteFile(Local("big.pak"), "old content");
    UpdateServer caseServer;
    std::vector<File> list = Publish(caseServer, {{"big.pak", content, 9'437'185}});
    if (!c.body.empty()) caseServer.Put("/big.pak.bz2", c.body);
    EXPECT_EQ(Download(caseServer, list), c.boxes.empty());
    std::vector<std::string> captions;
    for (const auto& box : boxes->All()) captions.push_back(box.caption);
    EXPECT_EQ(captions, c.boxes);
    EXPECT_TRUE(ReadFile(Local("big.pak")) == (c.boxes.empty() ? content : "old content"));
    if (c.boxes.empty()) {
      EXPECT_EQ(fileBar.position_, static_cast<std::int64_t>(stream.size()));
    }
    EXPECT_EQ(ListFiles(install.Path()), std::vector<std::string>{"big.pak"});
  }
}

TEST_F(TransferTest, MissingFileIsRetriedOnceThenReportedByItsName) {
  WriteFile(Local("a.txt"), "old a");
  std::vector<File> list = Publish({{"a.txt", "new a"}, {"b\\c.txt", "new c"}});
  server.Remove("/b/c.txt.bz2");
  EXPECT_FALSE(Download(list));
  EXPECT_EQ(RequestLines(),
            (std::vector<std::string>{"POST /download.php a.txt.bz2*b\\c.txt.bz2",
                                      "POST /download.php a.txt.bz2*b\\c.txt.bz2"}));
  ASSERT_EQ(boxes->All().size(), 1u);
  EXPECT_EQ(boxes->All()[0].caption, "Unable to download...");
  EXPECT_EQ(boxes->All()[0].text, "b\\c.txt\nTotal Progress");
  EXPECT_EQ(status.tag_, 3);
  EXPECT_EQ(status.text, "Could not update files");
  EXPECT_EQ(ReadFile(Local("a.txt")), "old a");
  EXPECT_EQ(ListFiles(install.Path()), std::vector<std::string>{"a.txt"});
}

// What goes wrong inside a transfer is reported once it has returned: a player who leaves a box
// open must not hold the connection open (nor run into its stall limit) meanwhile.
TEST_F(TransferTest, EventsOfABatchAreReportedAfterItsTransfer) {
  struct Seen {
    Event event;
    bool laterFileWritten;  // the batch's last file was in place when the event came
  };
  struct Recorder final : EventSink {
    std::function<bool()> laterFileWritten;
    std::vector<Seen> seen;
    void Report(const Event& event) override { seen.push_back({event, laterFileWritten()}); }
  } recorder;
  recorder.laterFileWritten = [this] { return Exists(Local("c")); };

  // Sizes with room for the tampered streams.
  std::vector<File> list = Publish({{"a", "new a", 1000}, {"b", "new b", 1000}, {"c", "new c"}});
  server.Put("/a.bz2", Bzip2("tampered a"));
  server.Put("/b.bz2", Bzip2("tampered b"));
  DownloadSettings settings = Settings(server.Address());
  settings.events = &recorder;
  EXPECT_FALSE(Download(settings, list));
  ASSERT_EQ(recorder.seen.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto* mismatch = std::get_if<HashMismatch>(&recorder.seen[i].event);
    ASSERT_NE(mismatch, nullptr) << i;
    EXPECT_EQ(mismatch->path, i == 0 ? u"a" : u"b");
    EXPECT_TRUE(recorder.seen[i].laterFileWritten) << i;
  }
  EXPECT_TRUE(boxes->All().empty()) << "the program's sink takes the events instead of boxes";
  EXPECT_EQ(status.text, "Could not update files");
}

TEST_F(TransferTest, ANonBzip2AnswerGetsOneSecondAttempt) {
  std::vector<File> list = Publish({{"a", "one"}, {"b", "two"}});
  std::atomic<int> batches{0};
  server.SetScript([&](const httplib::Request& request, httplib::Response& response) {
    if (request.path != "/download.php" || batches++ > 0) return false;
    response.set_content("<html>busy</html>", "text/html");
    return true;
  });
  ASSERT_TRUE(Download(list)) << ::testing::PrintToString(boxes->Lines());
  EXPECT_EQ(batches, 2);
  EXPECT_EQ(ReadFile(Local("b")), "two");
  EXPECT_EQ(status.text, "Download complete, You may start the game");
}

TEST_F(TransferTest, ADigestMismatchKeepsTheOldFileAndFailsTheStage) {
  WriteFile(Local("a"), "old a");
  std::vector<File> list = Publish({{"a", "new a"}, {"b", "new b"}});
  server.Put("/a.bz2", Bzip2("tampered"));
  EXPECT_FALSE(Download(list));
  ASSERT_EQ(boxes->All().size(), 1u);
  EXPECT_EQ(boxes->All()[0].caption, "a");
  EXPECT_EQ(boxes->All()[0].text, "Hashes mismatch!");
  EXPECT_EQ(ReadFile(Local("a")), "old a");
  EXPECT_EQ(ReadFile(Local("b")), "new b");  // the transfer went on
  EXPECT_EQ(status.text, "Could not update files");
  EXPECT_EQ(ListFiles(install.Path()), (std::vector<std::string>{"a", "b"}));
}

TEST_F(TransferTest, TransfersThatBreakOffKeepTheOldFile) {
  enum class Fault { kDrop, kStall, kDrip };
  struct Case {
    const char* name;
    std::int64_t size;  // above the threshold: a request of its own; 0: the stream's length
    Fault fault;
  } cases[] = {{"dropped big file", 9'437'185, Fault::kDrop},
               {"dropped batch", 0, Fault::kDrop},
               {"stalled big file", 9'437'185, Fault::kStall},
               {"stalled batch", 0, Fault::kStall},
               {"big file fed two bytes at a time", 9'437'185, Fault::kDrip},
               {"batch fed two bytes at a time", 0, Fault::kDrip}};
  const std::string content = testing_support::RandomBytes(100'000, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes->Clear();
    WriteFile(Local("data.bin"), "old content");
    std::vector<File> list = Publish({{"data.bin", content, c.size}});
    auto body = std::make_shared<const std::string>(Bzip2(content));
    server.SetScript([body, fault = c.fault](const httplib::Request&, httplib::Response& response) {
      if (fault != Fault::kDrip) {
        testing_support::AnswerHalfThenBreakOff(response, *body, fault == Fault::kStall ? 3 : 0);
        return true;
      }
      // Never silent for long, never fast: a stall rule alone would wait for ever.
      response.set_content_provider(
          body->size(), "application/octet-stream",
          [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return sink.write(body->data() + offset,
                              std::min<std::size_t>(2, body->size() - offset));
          });
      return true;
    });
    auto settings = Settings(server.Address());
    settings.stallSeconds = 1;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(Download(settings, list));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    // The break-off itself, and nothing before it, fails the transfer.
    ASSERT_EQ(boxes->All().size(), 1u) << ::testing::PrintToString(boxes->Lines());
    EXPECT_EQ(boxes->All()[0].caption, "Unable to download...");
    EXPECT_EQ(ReadFile(Local("data.bin")), "old content");
    EXPECT_EQ(ListFiles(install.Path()), std::vector<std::string>{"data.bin"});
    server.SetScript(nullptr);
  }
}

TEST_F(TransferTest, DiskFaultsKeepTheOldFiles) {
  struct Case {
    const char* name;
    std::string first, second;  // the two entries, "a" or "b" alone or as the folder of "x"
    // Once the folders exist, this one becomes a file (holding "old a" or "old b"), so that the
    // file to be created in it cannot be; "" for none.
    std::string blocked;
    bool writesFail;  // every write to a regular file fails, as on a full disk
    std::string caption;
    std::string textStart;
    bool bigA = false;  // "a" comes alone, block-decoded, before the batch of "b"
  } cases[] = {
      {"first file cannot be created", "a\\x", "b", "a", false, std::to_string(ENOTDIR),
       "FILE IN USE!"},
      {"later file cannot be created", "a", "b\\x", "b", false, std::to_string(ENOTDIR), "b\\x"},
      {"disk full", "a", "b", "", true, std::to_string(EFBIG), "n = 0, sizeof(buffer)"},
      {"file after a big one cannot be created", "a", "b\\x", "b", false, std::to_string(ENOTDIR),
       "b\\x", true},
      {"disk full, big file", "a", "b", "", true, std::to_string(EFBIG), "n = 0, sizeof(buffer)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScratchDir fresh;
    boxes->Clear();
    for (const std::string& path : {c.first, c.second})
      if (path.find('\\') == std::string::npos) WriteFile(fresh / path, "old " + path);
    UpdateServer caseServer;
    std::vector<File> list =
        Publish(caseServer, {{c.first, "new a", c.bigA ? 9'437'185 : 0}, {c.second, "new b"}});
    caseServer.SetScript([&](const httplib::Request&, httplib::Response&) {
      if (!c.blocked.empty() && testing_support::Exists(fresh / c.blocked + "/")) {
        std::filesystem::remove(fresh / c.blocked);
        WriteFile(fresh / c.blocked, "old " + c.blocked);
      }
      return false;
    });
    auto settings = Settings(caseServer.Address());
    settings.installDir = fresh.Path();
    {
      std::optional<FileSizeLimit> full;
      if (c.writesFail) full.emplace(0);
      EXPECT_FALSE(Download(settings, list));
    }
    ASSERT_GE(boxes->All().size(), 1u);
    EXPECT_EQ(boxes->All()[0].caption, c.caption);
    EXPECT_EQ(boxes->All()[0].text.rfind(c.textStart, 0), 0u) << boxes->All()[0].text;
    EXPECT_EQ(boxes->All().back().caption, "Unable to download...");
    EXPECT_EQ(boxes->All().size(), 2u) << ::testing::PrintToString(boxes->Lines());
    EXPECT_EQ(caseServer.Requests().size(), 1u);  // the failure ends the stage
    EXPECT_EQ(ReadFile(fresh / "b"), "old b");
    // The first file keeps its old content where the failure struck it.
    if (c.blocked != "b") {
      EXPECT_EQ(ReadFile(fresh / "a"), "old a");
    }
    for (const std::string& name : ListFiles(fresh.Path()))
      EXPECT_FALSE(IsTemporaryName(platform::ExtractFileName(name))) << name;
  }
}

TEST_F(TransferTest, AStreamMayNotExpandBeyondItsEntry) {
  // What the manifest describes, and what a broken or hostile server sends instead: 2 kB that
  // decompress to 20 MB, and a stream longer than a big entry's size.
  const std::string content = "small file\n";
  const auto length = static_cast<std::int64_t>(content.size());
  const std::string ownSize = std::to_string(Bzip2(content).size());
  const std::string bomb =
      Bzip2(testing_support::RandomBytes(2'000, 7) + std::string(20'000'000, '\0'));
  const std::string longer = Bzip2(testing_support::RandomBytes(9'500'000, 8));
  const std::string beyondLength = "Data beyond the listed length of 11 bytes!";
  const std::string beyondShortLength = "Data beyond the listed length of 10 bytes!";
  struct Case {
    const char* name;
    std::string body;   // served for the entry; empty: its own stream
    std::int64_t size;  // the entry's; 0: its own stream's length
    std::optional<std::int64_t> length;
    std::string box;  // the first box's text, captioned with the path; empty: the file arrives
  } cases[] = {
      {"batch: a bomb passes the entry's size", bomb, 0, std::nullopt,
       "Compressed data beyond the listed size of " + ownSize + " bytes!"},
      {"batch: a bomb within its size passes the length", bomb,
       static_cast<std::int64_t>(bomb.size()), length, beyondLength},
      {"big file: a bomb passes the length", bomb, kBig, length, beyondLength},
      {"big file: a stream passes the entry's size", longer, kBig, std::nullopt,
       "Compressed data beyond the listed size of " + std::to_string(kBig) + " bytes!"},
      {"batch: its own stream, a length one short", "", 0, length - 1, beyondShortLength},
      {"big file: its own stream, a length one short", "", kBig, length - 1, beyondShortLength},
      {"batch: its own stream, its length", "", 0, length, ""},
      {"big file: its own stream, its length", "", kBig, length, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes->Clear();
    testing_support::ScratchDir fresh;
    WriteFile(fresh / "file.bin", "old content");
    WriteFile(fresh / "next.txt", "old next");
    UpdateServer caseServer;
    std::vector<File> list =
        Publish(caseServer, {{"file.bin", content, c.size, c.length}, {"next.txt", "new next"}});
    if (!c.body.empty()) caseServer.Put("/file.bin.bz2", c.body);
    auto settings = Settings(caseServer.Address());
    settings.installDir = fresh.Path();
    {
      // A writer without bounds meets this limit (a box "27") long before the bomb's end.
      FileSizeLimit limit(16'000'000);
      EXPECT_EQ(Download(settings, list), c.box.empty());
    }
    if (c.box.empty()) {
      EXPECT_TRUE(boxes->All().empty()) << ::testing::PrintToString(boxes->Lines());
      EXPECT_EQ(ReadFile(fresh / "file.bin"), content);
      EXPECT_EQ(ReadFile(fresh / "next.txt"), "new next");
      continue;
    }
    ASSERT_EQ(boxes->All().size(), 2u) << ::testing::PrintToString(boxes->Lines());
    EXPECT_EQ(boxes->All()[0].caption, "file.bin");
    EXPECT_EQ(boxes->All()[0].text, c.box);
    EXPECT_EQ(boxes->All()[1].caption, "Unable to download...");
    EXPECT_EQ(status.text, "Could not update files");
    EXPECT_EQ(ReadFile(fresh / "file.bin"), "old content");
    EXPECT_EQ(ReadFile(fresh / "next.txt"), "old next");
    // No temporary is left.
    EXPECT_EQ(ListFiles(fresh.Path()), (std::vector<std::string>{"file.bin", "next.txt"}));
  }
}

TEST_F(TransferTest, ADiskTooSmallIsFoundBeforeTheFirstWrite) {
  // A new file of 3 MB in a new folder, and 1 MB replacing 2 MB: at the most 3 MB of growth
  // plus the 1 MB that lies twice while it replaces its old file.
  const std::string a(3'000'000, 'a');
  const std::string b(1'000'000, 'b');
  const std::string oldB(2'000'000, 'o');
  const std::string english =
      "NOT ENOUGH DISK SPACE!\n\nThe update needs 4 MB on this disk, but only 2 MB is free. "
      "Please free some space and try again.";
  struct Case {
    const char* name;
    std::optional<std::uint64_t> free;
    int languageBase;
    bool tableBeforeTheMessage;  // the program's string table predates the message
    std::string box;             // the "Error" box; empty: the update runs
  } cases[] = {
      {"room for what it needs", 4'000'000, 0, false, ""},
      {"a disk that cannot tell", std::nullopt, 0, false, ""},
      {"one byte short", 3'999'999, 0, false,
       "NOT ENOUGH DISK SPACE!\n\nThe update needs 4 MB on this disk, but only 4 MB is free. "
       "Please free some space and try again."},
      {"half of it", 2'000'000, 0, false, english},
      {"in the second language", 2'000'000, 100, false,
       "لا توجد مساحة كافية على القرص!\n\nيحتاج التحديث إلى 4 MB على هذا القرص، لكن المساحة "
       "الفارغة 2 MB فقط. يرجى تحرير بعض المساحة ثم المحاولة مرة أخرى."},
      {"a string table older than the message", 2'000'000, 0, true, english},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes->Clear();
    testing_support::ScratchDir fresh;
    WriteFile(fresh / "b.bin", oldB);
    UpdateServer caseServer;
    std::vector<File> list =
        Publish(caseServer, {{"maps\\a.bin", a, 0, static_cast<std::int64_t>(a.size())},
                             {"b.bin", b, 0, static_cast<std::int64_t>(b.size())}});
    messages = resources::ShippedMessageTable(c.languageBase);
    if (c.tableBeforeTheMessage) messages.resize(resources::kMsgNoDiskSpace);
    auto settings = Settings(caseServer.Address());
    settings.installDir = fresh.Path();
    settings.messages = resources::MessageCatalog::Single(c.languageBase, messages);
    FakeFreeSpace disk([&](const std::string&) { return c.free; });
    EXPECT_EQ(Download(settings, list), c.box.empty());
    if (c.box.empty()) {
      EXPECT_TRUE(boxes->All().empty()) << ::testing::PrintToString(boxes->Lines());
      EXPECT_EQ(ReadFile(fresh / "maps/a.bin"), a);
      EXPECT_EQ(ReadFile(fresh / "b.bin"), b);
      continue;
    }
    ASSERT_EQ(boxes->All().size(), 1u) << ::testing::PrintToString(boxes->Lines());
    EXPECT_EQ(boxes->All()[0].caption, "Error");
    EXPECT_EQ(boxes->All()[0].text, c.box);
    EXPECT_EQ(status.tag_, resources::kMsgCouldNotUpdate);
    // Nothing was asked for and nothing written, not even a folder.
    EXPECT_TRUE(caseServer.Requests().empty());
    EXPECT_EQ(ListFiles(fresh.Path()), std::vector<std::string>{"b.bin"});
    EXPECT_FALSE(Exists(fresh / "maps"));
    EXPECT_EQ(ReadFile(fresh / "b.bin"), oldB);
  }
}

TEST_F(TransferTest, AFileWithoutLengthKeepsTheDiskReserve) {
  // The disk holds 1 MB beyond the reserve, less what the folder has grown by.
  const std::string big(3'000'000, 'b');
  const std::string small(500'000, 's');
  const auto bigLength = static_cast<std::int64_t>(big.size());
  struct Case {
    const char* name;
    std::string content;
    std::int64_t size;  // 0: its stream's length
    std::optional<std::int64_t> length;
    bool fits;
  } cases[] = {
      {"batch: 3 MB without length", big, 0, std::nullopt, false},
      {"big file: 3 MB without length", big, kBig, std::nullopt, false},
      {"batch: 500 kB without length", small, 0, std::nullopt, true},
      // Known before the first write to fit; the reserve is for what nobody could know.
      {"batch: 3 MB with its length", big, 0, bigLength, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes->Clear();
    testing_support::ScratchDir fresh;
    WriteFile(fresh / "file.bin", "old content");
    const std::uint64_t before = BytesIn(fresh.Path());
    UpdateServer caseServer;
    std::vector<File> list = Publish(caseServer, {{"file.bin", c.content, c.size, c.length}});
    auto settings = Settings(caseServer.Address());
    settings.installDir = fresh.Path();
    FakeFreeSpace disk([&](const std::string&) -> std::optional<std::uint64_t> {
      return kDiskReserve + 1'000'000 + before - BytesIn(fresh.Path());
    });
    EXPECT_EQ(Download(settings, list), c.fits);
    if (c.fits) {
      EXPECT_TRUE(boxes->All().empty()) << ::testing::PrintToString(boxes->Lines());
      EXPECT_EQ(ReadFile(fresh / "file.bin"), c.content);
      continue;
    }
    // The box of a write to a full disk.
    ASSERT_EQ(boxes->All().size(), 2u) << ::testing::PrintToString(boxes->Lines());
    EXPECT_EQ(boxes->All()[0].caption, std::to_string(ENOSPC));
    EXPECT_EQ(boxes->All()[0].text.rfind("n = 0, sizeof(buffer) - strm.avail_out = ", 0), 0u);
    EXPECT_EQ(boxes->All()[1].caption, "Unable to download...");
    EXPECT_EQ(ReadFile(fresh / "file.bin"), "old content");
    EXPECT_EQ(ListFiles(fresh.Path()), std::vector<std::string>{"file.bin"});
  }
}

TEST_F(TransferTest, TheSelfUpdateAsksTheDiskFirst) {
  File self(false, false, u"updater", Md5Hex("new updater"), 100, 0);
  self.length = 5'000'000;
  FakeFreeSpace disk([](const std::string&) { return std::optional<std::uint64_t>(1'000'000); });
  stage = StagePieces(Settings(server.Address()));
  EXPECT_EQ(SelfUpdate(stage->downloader(), self), SelfUpdateEnd::kFailed);
  ASSERT_EQ(boxes->All().size(), 1u) << ::testing::PrintToString(boxes->Lines());
  EXPECT_EQ(boxes->All()[0].caption, "Error");
  EXPECT_EQ(boxes->All()[0].text,
            "NOT ENOUGH DISK SPACE!\n\nThe update needs 5 MB on this disk, but only 1 MB is free. "
            "Please free some space and try again.");
  EXPECT_EQ(status.text, "Could not update files");
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(ListFiles(install.Path()).empty());
}

TEST_F(TransferTest, AnEmptyListMakesNoRequest) {
  std::vector<File> list;
  ASSERT_TRUE(Download(list));
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(status.tag_, 7);
  EXPECT_EQ(status.text, "All files are up to date, You may start the game");
}

TEST_F(TransferTest, CompressedListIsOneBzip2Stream) {
  const std::string text = "a.txt.bz2*b\\c.txt.bz2";
  EXPECT_EQ(testing_support::Bunzip2(CompressFileList(text)), text);
  EXPECT_EQ(testing_support::Bunzip2(CompressFileList("")), "");
}

}  // namespace
}  // namespace engine
