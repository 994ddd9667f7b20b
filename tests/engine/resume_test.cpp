// A big file whose transfer broke off is taken up by the next run from the last block written,
// with a Range request for the rest; anything that does not check out starts afresh.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "engine/md5.h"
#include "engine/parallel_bzip2.h"
#include "engine/progress.h"
#include "engine/resume_journal.h"
#include "engine/temporary_files.h"
#include "engine/transfer.h"
#include "engine_fixture.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "update_server.h"

namespace engine {
namespace {

using testing_support::Bzip2;
using testing_support::ListFiles;
using testing_support::Md5Hex;
using testing_support::PublishedFile;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::UpdateServer;
using testing_support::WriteFile;

// Where the blocks of `stream` end, as the decoder reports them.
std::vector<ParallelBzip2::BlockEnd> BlockEnds(const std::string& stream) {
  ParallelBzip2 decoder(2);
  std::vector<ParallelBzip2::BlockEnd> ends;
  std::string piece;
  decoder.Feed(stream);
  decoder.Close();
  for (;;) {
    const ParallelBzip2::Status status = decoder.Next(piece, true);
    if (status == ParallelBzip2::Status::kBlockEnd) ends.push_back(decoder.lastBlockEnd());
    if (status != ParallelBzip2::Status::kData && status != ParallelBzip2::Status::kBlockEnd) break;
  }
  return ends;
}

// How the server answers the big file.
enum class Answer {
  kRanges,        // honours Range: 206 with Content-Range
  kWholeWith200,  // ignores Range: the whole file with 200
  kWholeWith206,  // 206 without Content-Range, the whole file (a chunked answer)
};

// Serves one body at one path, recording what was asked and how many body bytes went out; the
// answer of the first request may break off after `cutAt` bytes of the stream.
class BigFileServer {
 public:
  BigFileServer(UpdateServer& server, std::string path, std::string body)
      : path_(std::move(path)), body_(std::make_shared<const std::string>(std::move(body))) {
    server.SetScript([this](const httplib::Request& request, httplib::Response& response) {
      if (request.path != path_) return false;
      Serve(request, response);
      return true;
    });
  }

  void BreakOffAt(std::size_t cutAt) { cutAt_ = cutAt; }
  void SetBody(std::string body) {
    std::lock_guard lock(mutex_);
    body_ = std::make_shared<const std::string>(std::move(body));
  }
  void SetAnswer(Answer answer) { answer_ = answer; }
  // The Range header of every request ("" where there was none).
  std::vector<std::string> Ranges() const {
    std::lock_guard lock(mutex_);
    return ranges_;
  }
  std::size_t sent() const { return sent_; }

 private:
  void Serve(const httplib::Request& request, httplib::Response& response) {
    std::shared_ptr<const std::string> body;
    {
      std::lock_guard lock(mutex_);
      ranges_.push_back(request.get_header_value("Range"));
      body = body_;
    }
    const std::size_t cut = cutAt_.exchange(0);
    if (answer_ != Answer::kRanges) {
      response.status = answer_ == Answer::kWholeWith200 ? 200 : 206;
      response.set_chunked_content_provider(
          "application/octet-stream", [this, body](std::size_t offset, httplib::DataSink& sink) {
            const std::size_t size = std::min<std::size_t>(65536, body->size() - offset);
            sent_ += size;
            sink.write(body->data() + offset, size);
            if (offset + size == body->size()) sink.done();
            return true;
          });
      return;
    }
    // cpp-httplib answers a Range itself, asking for the bytes from its start.
    response.set_content_provider(
        body->size(), "application/octet-stream",
        [this, body, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          std::size_t end = offset + std::min<std::size_t>(length, 65536);
          if (cut != 0) end = std::min(end, cut);
          sent_ += end - offset;
          sink.write(body->data() + offset, end - offset);
          return cut == 0 || end < cut;  // false drops the connection
        });
  }

  std::string path_;
  std::shared_ptr<const std::string> body_;
  std::atomic<std::size_t> cutAt_{0};
  std::atomic<Answer> answer_{Answer::kRanges};
  std::atomic<std::size_t> sent_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> ranges_;
};

class ResumeTest : public testing_support::EngineTest {
 protected:
  // Random bytes in blocks of 100 kB: about a dozen blocks of about 100 kB compressed.
  ResumeTest() : ResumeTest(1'200'000) {}
  explicit ResumeTest(std::size_t size)
      : content(testing_support::RandomBytes(size, 21)),
        stream(Bzip2(content, 1)),
        ends(BlockEnds(stream)) {}

  std::vector<File> ListFor(const std::string& data) const {
    std::vector<File> list;
    list.emplace_back(false, false, u"big.pak", Md5Hex(data), kBigFileThreshold + 1, 1);
    list.emplace_back();
    return list;
  }

  bool Download(std::vector<File>& list) { return Download(list, Settings(server.Address())); }
  bool Download(std::vector<File>& list, const DownloadSettings& settings) {
    stage = StagePieces(settings);
    stage->counters.totalBytes = list[0].size;
    return DownloadFiles(stage->downloader(), "game.exe", list) == StageEnd::kDone;
  }

  // The first run breaks off after `cutAt` bytes.
  void BreakOffFirstRun(std::size_t cutAt) {
    std::vector<File> list = ListFor(content);
    big.BreakOffAt(cutAt);
    ASSERT_FALSE(Download(list));
    ASSERT_EQ(boxes->All().size(), 1u) << ::testing::PrintToString(boxes->Lines());
    EXPECT_EQ(boxes->All()[0].caption, "Unable to download...");
    EXPECT_EQ(ReadFile(install / "big.pak"), "old content");
    boxes->Clear();
  }

  std::vector<std::string> Named(const std::string& suffix) const {
    std::vector<std::string> names;
    for (const std::string& name : ListFiles(install.Path()))
      if (name.ends_with(suffix)) names.push_back(name);
    return names;
  }

  void SetUp() override {
    ASSERT_GE(ends.size(), 8u);
    WriteFile(install / "big.pak", "old content");
  }

  const std::string content;
  const std::string stream;
  const std::vector<ParallelBzip2::BlockEnd> ends;
  UpdateServer server;
  BigFileServer big{server, "/big.pak.bz2", stream};
  std::unique_ptr<Stage> stage;
};

std::string RangeFrom(std::uint64_t byte) {
  return "bytes=" + std::to_string(byte) + "-";
}

TEST_F(ResumeTest, ABrokenOffFileIsTakenUpFromItsLastWholeBlock) {
  struct Case {
    const char* name;
    std::size_t cutAt;
    int resumedAfterBlock;  // -1: nothing kept, a fresh request
  } cases[] = {
      {"inside the first block", ends[0].bit / 8 - 500, -1},
      {"the next block's start arrived whole", ends[1].bit / 8 + 7, 1},
      {"inside the next block's start", ends[2].bit / 8 + 2, 1},
      {"in the middle of a block", (ends[4].bit / 8 + ends[5].bit / 8) / 2, 4},
      {"three bytes before the stream's end", stream.size() - 3, static_cast<int>(ends.size()) - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(install / "big.pak", "old content");
    const std::size_t sentBefore = big.sent();
    BreakOffFirstRun(c.cutAt);
    EXPECT_EQ(Named(".journal").size(), c.resumedAfterBlock < 0 ? 0u : 1u);
    EXPECT_EQ(Named(".partial").size(), c.resumedAfterBlock < 0 ? 0u : 1u);

    std::vector<File> list = ListFor(content);
    ASSERT_TRUE(Download(list)) << ::testing::PrintToString(boxes->Lines());
    EXPECT_TRUE(ReadFile(install / "big.pak") == content);
    EXPECT_EQ(ListFiles(install.Path()), std::vector<std::string>{"big.pak"});
    const std::uint64_t from = c.resumedAfterBlock < 0 ? 0 : ends[c.resumedAfterBlock].bit / 8;
    const std::vector<std::string> ranges = big.Ranges();
    ASSERT_GE(ranges.size(), 2u);
    EXPECT_EQ(ranges.back(), c.resumedAfterBlock < 0 ? "" : RangeFrom(from));
    EXPECT_EQ(big.sent() - sentBefore, c.cutAt + stream.size() - from);
    // The bars end where a fresh download ends them.
    EXPECT_EQ(fileBar.position_, static_cast<std::int64_t>(stream.size()));
    EXPECT_EQ(totalBar.position_, static_cast<std::int64_t>(stream.size()));
  }
}

// After a break-off at a block end, whatever does not check out is a fresh download.
TEST_F(ResumeTest, WhatDoesNotCheckOutStartsAfresh) {
  const std::string other = testing_support::RandomBytes(1'200'000, 22);
  enum class Change { kNone, kJournalCut, kJournalFlipped, kOutputChanged, kOutputShort, kOther };
  struct Case {
    const char* name;
    Change change;
    Answer answer;
    std::vector<std::string> ranges;  // of the second run; "R": from the kept block end
  } cases[] = {
      {"a server that ignores Range sends the whole file",
       Change::kNone,
       Answer::kWholeWith200,
       {"R"}},
      {"206 without Content-Range: asked again in full",
       Change::kNone,
       Answer::kWholeWith206,
       {"R", ""}},
      {"a journal cut short, as by a kill while it was written",
       Change::kJournalCut,
       Answer::kRanges,
       {""}},
      {"a journal with a changed byte", Change::kJournalFlipped, Answer::kRanges, {""}},
      {"kept output that changed on disk", Change::kOutputChanged, Answer::kRanges, {""}},
      {"kept output shorter than its journal", Change::kOutputShort, Answer::kRanges, {""}},
      {"a journal of another publication of the file", Change::kOther, Answer::kRanges, {""}},
  };
  const std::uint64_t from = ends[3].bit / 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(install / "big.pak", "old content");
    big.SetAnswer(Answer::kRanges);
    BreakOffFirstRun(ends[3].bit / 8 + 7);
    ASSERT_EQ(Named(".journal").size(), 1u);
    const std::string journal = install / Named(".journal")[0];
    const std::string kept = install / Named(".partial")[0];
    switch (c.change) {
      case Change::kNone:
      case Change::kOther:
        break;
      case Change::kJournalCut:
        std::filesystem::resize_file(journal, kResumeJournalSize / 2);
        break;
      case Change::kJournalFlipped: {
        std::string bytes = ReadFile(journal);
        bytes[30] ^= 1;
        WriteFile(journal, bytes);
        break;
      }
      case Change::kOutputChanged: {
        std::string bytes = ReadFile(kept);
        bytes[1000] ^= 1;
        WriteFile(kept, bytes);
        break;
      }
      case Change::kOutputShort:
        std::filesystem::resize_file(kept, ends[3].output - 1);
        break;
    }
    const std::string& wanted = c.change == Change::kOther ? other : content;
    if (c.change == Change::kOther) big.SetBody(Bzip2(other, 1));
    big.SetAnswer(c.answer);
    const std::size_t requestsBefore = big.Ranges().size();

    std::vector<File> list = ListFor(wanted);
    ASSERT_TRUE(Download(list)) << ::testing::PrintToString(boxes->Lines());
    EXPECT_TRUE(ReadFile(install / "big.pak") == wanted);
    EXPECT_EQ(ListFiles(install.Path()), std::vector<std::string>{"big.pak"});
    std::vector<std::string> ranges = big.Ranges();
    ranges.erase(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(requestsBefore));
    std::vector<std::string> expected = c.ranges;
    for (std::string& range : expected)
      if (range == "R") range = RangeFrom(from);
    EXPECT_EQ(ranges, expected);
    big.SetBody(stream);
  }
}

// Bytes this process has read from files and sockets so far (the kernel's count).
std::uint64_t BytesReadByThisProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

Md5Digest DigestOf(const std::string& bytes) {
  Md5 md5;
  Md5Digest digest{};
  EXPECT_TRUE(md5.Init() && md5.Update(bytes.data(), bytes.size()) && md5.Final(digest));
  return digest;
}

// Kept output at the names an interrupted run would have used, planted by someone else: the
// journal's check value is a plain digest, so anyone can write one that checks out. Only output
// this user's run can have left is taken up; everything else is removed by its name, never
// written through, and the file is downloaded afresh.
TEST_F(ResumeTest, PlantedKeptOutputIsNeverWrittenThrough) {
  const std::string temporary = ".big.pak.0123456789ab.partial";
  const std::string journal = ".big.pak.0123456789ab.journal";
  const ParallelBzip2::BlockEnd at = ends[3];
  const std::string kept = content.substr(0, at.output);
  constexpr std::uint64_t kHuge = 1ull << 30;  // a sparse file's apparent size
  // The outside file holds exactly what a take-up expects, then the player's own data.
  const std::string outsideContent = kept + "the player's own data";

  enum class Plant {
    kOwn,               // the user's own kept output (the control: it is taken up)
    kHardLinkOutside,   // the temporary is a second link of a file outside the folder
    kSecondLinkInside,  // ... of another file in the folder
    kOtherOwner,        // another user's file
    kSymlinkOutside,    // a symbolic link to the outside file
    kFifo,              // a FIFO at the temporary's name
    kFolder,            // a folder at the temporary's name
    kJournalFifo,       // a FIFO at the journal's name
    kJournalSymlink,    // a symbolic link to an intact journal outside
    kJournalHardLink,   // a second link of an intact journal outside
    kJournalHuge,       // a sparse journal of a huge size
    kBeyondLength,      // vouches for more output than the entry's length (sparse output)
    kBeyondTemporary,   // vouches for more output than the temporary holds
    kBeyondStream,      // its next block lies past the end of the entry's stream
  };
  struct Case {
    const char* name;
    Plant plant;
    bool takenUp;
    std::vector<std::string> alsoLeft;  // besides big.pak
  } cases[] = {
      {"the user's own kept output", Plant::kOwn, true, {}},
      {"a hard link to a file outside", Plant::kHardLinkOutside, false, {}},
      {"a second link of another file of the folder",
       Plant::kSecondLinkInside,
       false,
       {"notes.txt"}},
      {"another user's file", Plant::kOtherOwner, false, {}},
      {"a symbolic link to a file outside", Plant::kSymlinkOutside, false, {}},
      {"a FIFO", Plant::kFifo, false, {}},
      {"a folder", Plant::kFolder, false, {temporary + "/inside.txt"}},
      {"a FIFO as journal", Plant::kJournalFifo, false, {}},
      {"a symbolic link as journal", Plant::kJournalSymlink, false, {}},
      {"a hard link as journal", Plant::kJournalHardLink, false, {}},
      {"a huge journal", Plant::kJournalHuge, false, {}},
      {"more output than the entry's length", Plant::kBeyondLength, false, {}},
      {"more output than the temporary holds", Plant::kBeyondTemporary, false, {}},
      {"a block past the stream's end", Plant::kBeyondStream, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.plant == Plant::kOtherOwner && ::geteuid() != 0) {
      std::printf("skipped \"%s\": only root can give a file to another user\n", c.name);
      continue;
    }
    namespace fs = std::filesystem;
    for (const std::string& name : ListFiles(install.Path())) fs::remove(install / name);
    fs::remove_all(install / temporary);
    fs::remove(install / journal);
    WriteFile(install / "big.pak", "old content");
    ScratchDir outside;
    const std::string outsideFile = outside / "player.sav";
    WriteFile(outsideFile, outsideContent);

    DownloadPoint point{DigestOf(content), kBigFileThreshold + 1, at, DigestOf(kept)};
    std::string keptOutput = kept;
    switch (c.plant) {
      case Plant::kBeyondLength:
        point.blockEnd.output = kHuge;
        keptOutput.clear();
        break;
      case Plant::kBeyondTemporary:
        point.blockEnd.output = kept.size() + 1;
        break;
      case Plant::kBeyondStream:
        point.blockEnd.bit = (kBigFileThreshold + 1) * 8ull + 8;
        break;
      default:
        break;
    }
    const std::string record = EncodeJournal(point);
    switch (c.plant) {
      case Plant::kHardLinkOutside:
        ASSERT_EQ(::link(outsideFile.c_str(), (install / temporary).c_str()), 0);
        break;
      case Plant::kSecondLinkInside:
        WriteFile(install / "notes.txt", outsideContent);
        ASSERT_EQ(::link((install / "notes.txt").c_str(), (install / temporary).c_str()), 0);
        break;
      case Plant::kSymlinkOutside:
        fs::create_symlink(outsideFile, install / temporary);
        break;
      case Plant::kFifo:
        ASSERT_EQ(::mkfifo((install / temporary).c_str(), 0600), 0);
        break;
      case Plant::kFolder:
        WriteFile(install / temporary + "/inside.txt", "inside");
        break;
      default:
        WriteFile(install / temporary, keptOutput);
        break;
    }
    if (c.plant == Plant::kOtherOwner) {
      ASSERT_EQ(::chown((install / temporary).c_str(), 65534, 65534), 0);
    }
    if (c.plant == Plant::kBeyondLength) fs::resize_file(install / temporary, kHuge);
    switch (c.plant) {
      case Plant::kJournalFifo:
        ASSERT_EQ(::mkfifo((install / journal).c_str(), 0600), 0);
        break;
      case Plant::kJournalSymlink:
      case Plant::kJournalHardLink:
        WriteFile(outside / "journal", record);
        if (c.plant == Plant::kJournalSymlink) {
          fs::create_symlink(outside / "journal", install / journal);
        } else {
          ASSERT_EQ(::link((outside / "journal").c_str(), (install / journal).c_str()), 0);
        }
        break;
      case Plant::kJournalHuge:
        WriteFile(install / journal, record);
        fs::resize_file(install / journal, kHuge);
        break;
      default:
        WriteFile(install / journal, record);
        break;
    }

    std::vector<File> list = ListFor(content);
    list[0].length = static_cast<std::int64_t>(content.size());
    const std::size_t requestsBefore = big.Ranges().size();
    const std::uint64_t readBefore = BytesReadByThisProcess();
    ASSERT_TRUE(Download(list)) << ::testing::PrintToString(boxes->Lines());
    // Refused at once: nothing planted is read through (the huge ones would be a gigabyte).
    EXPECT_LT(BytesReadByThisProcess() - readBefore, 64u << 20);

    EXPECT_TRUE(ReadFile(install / "big.pak") == content);
    EXPECT_TRUE(ReadFile(outsideFile) == outsideContent);
    if (c.plant == Plant::kJournalSymlink || c.plant == Plant::kJournalHardLink) {
      EXPECT_EQ(ReadFile(outside / "journal"), record);
    }
    if (c.plant == Plant::kSecondLinkInside) {
      EXPECT_TRUE(ReadFile(install / "notes.txt") == outsideContent);
    }
    if (c.plant == Plant::kFolder) {
      EXPECT_EQ(ReadFile(install / temporary + "/inside.txt"), "inside");
    }
    std::vector<std::string> left = c.alsoLeft;
    left.push_back("big.pak");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(ListFiles(install.Path()), left);
    // Links and FIFOs are no regular files: their names are gone too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(install / journal)));
    if (c.plant != Plant::kFolder) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(install / temporary)));
    }

    std::vector<std::string> ranges = big.Ranges();
    ranges.erase(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(requestsBefore));
    EXPECT_EQ(ranges, (std::vector<std::string>{c.takenUp ? RangeFrom(at.bit / 8) : ""}));
    boxes->Clear();
  }
}

// Kept output of a few megabytes: its rehash takes several steps.
// An entry with a SHA-256 is checked by it alone, its kept output too: a journal vouches for
// its output by the SHA-256's first bytes, and output changed under it is not taken up.
TEST_F(ResumeTest, AnEntryWithASha256IsTakenUpAndCheckedByIt) {
  const struct Case {
    const char* name;
    bool damageKeptOutput;
    bool listedSha256Right;
    bool resumed;   // the second request asks for the rest
    bool replaced;  // big.pak ends as the content
  } cases[] = {
      {"kept output taken up", false, true, true, true},
      {"kept output changed under its journal", true, true, false, true},
      {"another file's SHA-256, the right MD5", false, false, true, false},
  };
  const Sha256Digest right = Sha256Of(content);
  const Sha256Digest wrong = Sha256Of(content + "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(install / "big.pak", "old content");
    std::vector<File> list = ListFor(content);
    list[0].sha256 = c.listedSha256Right ? right : wrong;
    big.BreakOffAt((ends[4].bit / 8 + ends[5].bit / 8) / 2);
    ASSERT_FALSE(Download(list));
    boxes->Clear();
    ASSERT_EQ(Named(".journal").size(), 1u);
    if (c.damageKeptOutput) {
      const std::string partial = install / Named(".partial").at(0);
      std::string kept = ReadFile(partial);
      kept[kept.size() / 2] = static_cast<char>(kept[kept.size() / 2] ^ 1);
      WriteFile(partial, kept);
    }

    list = ListFor(content);
    list[0].sha256 = c.listedSha256Right ? right : wrong;
    EXPECT_EQ(Download(list), c.replaced) << ::testing::PrintToString(boxes->Lines());
    EXPECT_EQ(big.Ranges().back(), c.resumed ? RangeFrom(ends[4].bit / 8) : "");
    EXPECT_TRUE(ReadFile(install / "big.pak") == (c.replaced ? content : "old content"));
    EXPECT_EQ(ListFiles(install.Path()), std::vector<std::string>{"big.pak"});
    if (!c.replaced) {
      ASSERT_EQ(boxes->All().size(), 1u) << ::testing::PrintToString(boxes->Lines());
      EXPECT_EQ(boxes->All()[0].text, "Hashes mismatch!");
    }
    boxes->Clear();
  }
}

class LargerResumeTest : public ResumeTest {
 protected:
  LargerResumeTest() : ResumeTest(4'500'000) {}
};

// A label that notes, with every text it is given, what the status line shows meanwhile.
class NotingLabel : public testing_support::FakeLabel {
 public:
  explicit NotingLabel(const testing_support::FakeLabel& status) : status_(status) {}
  void SetText(const std::string& given) override {
    FakeLabel::SetText(given);
    noted.emplace_back(status_.text, given);
  }
  std::vector<std::pair<std::string, std::string>> noted;  // {status, text}

 private:
  const testing_support::FakeLabel& status_;
};

TEST_F(LargerResumeTest, TheRehashOfKeptOutputShowsItsProgress) {
  const std::size_t block = ends.size() - 5;
  BreakOffFirstRun(ends[block].bit / 8 + 7);
  ASSERT_EQ(Named(".journal").size(), 1u);

  NotingLabel noting(status);
  DownloadSettings settings = Settings(server.Address());
  settings.ui.downloadLabel = &noting;
  std::vector<File> list = ListFor(content);
  status.history.clear();
  ASSERT_TRUE(Download(list, settings)) << ::testing::PrintToString(boxes->Lines());
  EXPECT_TRUE(ReadFile(install / "big.pak") == content);

  // The status names the check, then the download; the size text climbs meanwhile to where
  // the file stands, and the download goes on from there.
  ASSERT_GE(status.history.size(), 2u);
  EXPECT_EQ(status.history[0], "Checking big.pak");
  EXPECT_EQ(status.history[1], "Downloading big.pak");
  std::vector<std::string> checking;
  for (const auto& [statusText, text] : noting.noted)
    if (statusText == "Checking big.pak") checking.push_back(text);
  const std::int64_t total = list[0].size;
  ASSERT_FALSE(checking.empty());
  EXPECT_EQ(checking.front(), FormatDownloadText(0, total));
  EXPECT_EQ(checking.back(), FormatDownloadText(ends[block].bit / 8, total));
  EXPECT_GT(std::set<std::string>(checking.begin(), checking.end()).size(), 2u)
      << ::testing::PrintToString(checking);
  EXPECT_EQ(big.Ranges().back(), RangeFrom(ends[block].bit / 8));
}

// Output kept for a file that then turned out current (the player put the file back, or the
// publication went back to it) goes at once instead of waiting for another publication.
TEST_F(ResumeTest, KeptOutputOfAFileFoundCurrentIsRemoved) {
  BreakOffFirstRun(ends[3].bit / 8 + 7);
  ASSERT_EQ(Named(".journal").size(), 1u);
  ASSERT_EQ(Named(".partial").size(), 1u);
  WriteFile(install / "big.pak", content);
  PublishedFile file{"big.pak",
                     content,
                     false,
                     false,
                     1,
                     kBigFileThreshold + 1,
                     static_cast<std::int64_t>(content.size())};
  server.Put("/files.xml", testing_support::ManifestFor({file}));
  DownloadSettings settings = Settings(server.Address());
  settings.gamePath = "game.exe";
  const std::size_t requestsBefore = big.Ranges().size();

  const testing_support::RunOutcome outcome = Run(settings);
  EXPECT_EQ(outcome.statusText, "All files are up to date, You may start the game")
      << ::testing::PrintToString(boxes->Lines());
  // Only the file and the mark its full check wrote remain.
  EXPECT_EQ(ListFiles(install.Path()), (std::vector<std::string>{"big.pak", "data.dat"}));
  EXPECT_EQ(big.Ranges().size(), requestsBefore);
}

// A name the manifest lists is the game's, whatever it looks like: files named as a big file's
// kept output and journal are neither removed nor taken up when that big file is fetched, and
// being current, they are not fetched again.
TEST_F(ResumeTest, ListedFilesNamedLikeKeptOutputAreTheGames) {
  const std::vector<PublishedFile> files = {
      {"big.pak", content, false, false, 1, kBigFileThreshold + 1},
      {".big.pak.0123456789ab.partial", "listed output", false, false, 1},
      {".big.pak.0123456789ab.journal", "listed journal", false, false, 1},
      {"data\\.big.pak.0123456789ab.journal", "listed elsewhere", false, false, 1},
  };
  server.Publish(files);
  for (std::size_t i = 1; i < files.size(); ++i)
    WriteFile(install / platform::LocalPath(files[i].path), files[i].content);
  DownloadSettings settings = Settings(server.Address());
  settings.gamePath = "game.exe";

  EXPECT_EQ(Run(settings).statusTag, 6) << ::testing::PrintToString(boxes->Lines());
  EXPECT_TRUE(boxes->All().empty()) << ::testing::PrintToString(boxes->Lines());
  EXPECT_EQ(ReadFile(install / "big.pak"), content);
  for (std::size_t i = 1; i < files.size(); ++i)
    EXPECT_EQ(ReadFile(install / platform::LocalPath(files[i].path)), files[i].content)
        << files[i].path;
  for (const testing_support::RecordedRequest& request : server.Requests())
    EXPECT_EQ(request.batchList.find("0123456789ab"), std::string::npos) << request.batchList;
}

}  // namespace
}  // namespace engine
