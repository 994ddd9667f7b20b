// A big file whose transfer broke off is taken up by the next run from the last block written,
// with a Range request for the rest; anything that does not check out starts afresh.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "engine/parallel_bzip2.h"
#include "engine/resume_journal.h"
#include "engine/temporary_files.h"
#include "engine/transfer.h"
#include "engine_fixture.h"
#include "platform/text.h"
#include "update_server.h"

namespace engine {
namespace {

using testing_support::Bzip2;
using testing_support::ListFiles;
using testing_support::Md5Hex;
using testing_support::ReadFile;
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
  ResumeTest()
      : content(testing_support::RandomBytes(1'200'000, 21)),
        stream(Bzip2(content, 1)),
        ends(BlockEnds(stream)) {}

  std::vector<File> ListFor(const std::string& data) const {
    std::vector<File> list;
    list.emplace_back(false, false, u"big.pak", Md5Hex(data), kBigFileThreshold + 1, 1);
    list.emplace_back();
    return list;
  }

  bool Download(std::vector<File>& list) {
    stage = StagePieces(Settings(server.Address()));
    stage->counters.totalBytes = list[0].size;
    return DownloadFiles(stage->downloader(), "game.exe", list);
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

}  // namespace
}  // namespace engine
