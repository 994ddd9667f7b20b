// A changed big file whose entry names a chunk index is patched from the older copy: only the
// chunks it lacks are fetched, with range requests, and whatever keeps the patch from working
// ends in the whole file, without a box.
#include "engine/patch.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>

#include "chunked_publication.h"
#include "engine/chunk_index.h"
#include "engine/content_chunks.h"
#include "engine/disk_budget.h"
#include "engine_fixture.h"
#include "platform/disk_space.h"
#include "slow_reads.h"
#include "update_server.h"

namespace engine {
namespace {

using testing_support::Md5Hex;
using testing_support::RandomBytes;
using testing_support::ReadFile;
using testing_support::WriteFile;

// How the server answers range requests for the ".bz2".
enum class Server {
  kMultipart,      // several ranges as multipart/byteranges (cpp-httplib's own answer)
  kSingleRanges,   // several ranges with the whole file (200), one range as asked
  kIgnoresRanges,  // the whole file (200) always
  kDamagedRanges,  // ranges of a damaged copy; the whole file intact
};

void SendWhole(httplib::Response& response, std::shared_ptr<const std::string> body) {
  response.status = 200;
  // A chunked answer: cpp-httplib does not cut it to the asked range.
  response.set_chunked_content_provider(
      "application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
        const std::size_t size = std::min<std::size_t>(65536, body->size() - offset);
        sink.write(body->data() + offset, size);
        if (offset + size == body->size()) sink.done();
        return true;
      });
}

// The bytes of every file below `folder`, temporaries included.
std::uint64_t BytesIn(const std::string& folder) {
  std::uint64_t bytes = 0;
  for (const std::string& name : testing_support::ListFiles(folder))
    bytes += std::filesystem::file_size(folder + "/" + name);
  return bytes;
}

// An index that a hostile server names: the first chunk of `local` again and again, `count`
// times, their blocks `spacing` bits apart. Every chunk lies in the local copy, so a patch
// fetches nothing and only copies.
std::string RepeatedChunkIndex(const std::string& local, std::size_t count, std::uint64_t spacing) {
  const std::size_t length = ChunkLengths(local).front();
  ChunkIndex index;
  for (std::size_t i = 0; i < count; ++i)
    index.chunks.push_back({static_cast<std::uint32_t>(length), 32 + i * spacing,
                            Sha256Of(std::string_view(local).substr(0, length))});
  return EncodeChunkIndex(index);
}

class PatchTest : public testing_support::EngineTest {
 protected:
  // Over the big-file size once compressed: random bytes do not compress.
  explicit PatchTest(std::chrono::seconds sendTimeout = std::chrono::seconds(5))
      : old(RandomBytes(10 << 20, 61)), server(sendTimeout) {}

  void SetUp() override { WriteFile(install / "big.pak", old); }

  // Publishes `content` as the file's new version; `indexBody` replaces the index served.
  File PublishNew(const std::string& content, Server kind,
                  const std::optional<std::string>& indexBody = std::nullopt) {
    const testing_support::ChunkedPublication published = testing_support::PublishChunked(content);
    auto whole = std::make_shared<const std::string>(published.stream);
    std::string damaged = published.stream;
    for (std::size_t at = 1000; at < damaged.size(); at += 4096) damaged[at] ^= 0x55;
    server.Put("/big.pak.bz2", kind == Server::kDamagedRanges ? damaged : published.stream);
    server.Put("/big.pak.bz2.chunks", indexBody.value_or(published.index));
    server.SetScript([kind, whole](const httplib::Request& request, httplib::Response& response) {
      if (request.path != "/big.pak.bz2") return false;
      const std::string range = request.get_header_value("Range");
      const bool asWhole = kind == Server::kIgnoresRanges || range.empty() ||
                           (kind == Server::kSingleRanges && range.find(',') != std::string::npos);
      if (!asWhole) return false;
      SendWhole(response, whole);
      return true;
    });
    File entry(false, false, u"big.pak", Md5Hex(content),
               static_cast<std::int64_t>(published.stream.size()), 1);
    entry.length = static_cast<std::int64_t>(content.size());
    entry.chunks = Sha256Of(published.index);
    streamSize = published.stream.size();
    return entry;
  }

  // Downloads the list of `entry` and checks that it arrived, with no box.
  void Update(const File& entry, const std::string& content) {
    std::vector<File> list{entry, File()};
    stage = StagePieces(Settings(server.Address()));
    stage->counters.totalBytes = entry.size;
    ASSERT_EQ(DownloadFiles(stage->downloader(), "game.exe", list), StageEnd::kDone)
        << ::testing::PrintToString(boxes->Lines());
    EXPECT_TRUE(boxes->All().empty()) << ::testing::PrintToString(boxes->Lines());
    EXPECT_TRUE(ReadFile(install / "big.pak") == content);
    EXPECT_EQ(testing_support::ListFiles(install.Path()), std::vector<std::string>{"big.pak"});
  }

  // The first answer for the ".bz2" that is not for several ranges breaks off: one range's
  // after its bytes, the whole file's halfway. Several ranges get the whole file, so that they
  // are asked one at a time.
  void BreakOffOnce(const std::string& stream) {
    auto brokenOff = std::make_shared<std::atomic<bool>>(false);
    server.SetScript(
        [brokenOff, stream](const httplib::Request& request, httplib::Response& response) {
          if (request.path != "/big.pak.bz2" || brokenOff->exchange(true)) return false;
          if (request.get_header_value("Range").find(',') != std::string::npos) {
            brokenOff->store(false);
            SendWhole(response, std::make_shared<const std::string>(stream));
            return true;
          }
          if (request.ranges.empty()) {
            testing_support::AnswerHalfThenBreakOff(response, stream);
            return true;
          }
          const auto [first, last] = request.ranges.front();
          std::string part = stream.substr(static_cast<std::size_t>(first),
                                           static_cast<std::size_t>(last - first + 1));
          const_cast<httplib::Request&>(request).ranges.clear();
          testing_support::AnswerHalfThenBreakOff(response, part + part);
          response.status = 206;
          response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                   std::to_string(last) + "/" +
                                                   std::to_string(stream.size()));
          return true;
        });
  }

  // The run fails as a broken-off download does, the old file untouched.
  void UpdateBreaksOff(const File& entry) {
    std::vector<File> list{entry, File()};
    stage = StagePieces(Settings(server.Address()));
    stage->counters.totalBytes = entry.size;
    ASSERT_EQ(DownloadFiles(stage->downloader(), "game.exe", list), StageEnd::kFailed);
    ASSERT_EQ(boxes->Lines(), std::vector<std::string>{"Unable to download...: big.pak"});
    boxes->Clear();
    EXPECT_TRUE(ReadFile(install / "big.pak") == old);
  }

  // The Range headers of the requests for the ".bz2".
  std::vector<std::string> StreamRanges() const {
    std::vector<std::string> ranges;
    for (const testing_support::RecordedRequest& request : server.Requests())
      if (request.path == "/big.pak.bz2") ranges.push_back(request.range);
    return ranges;
  }

  const std::string old;
  std::size_t streamSize = 0;
  testing_support::UpdateServer server;
  std::unique_ptr<Stage> stage;
};

TEST_F(PatchTest, OnlyTheChangedChunksAreFetched) {
  const std::size_t middle = old.size() / 2;
  struct Case {
    const char* name;
    std::string content;
    Server server;
    std::uint64_t atMostReceived;  // bytes, the index included
  } cases[] = {
      {"one byte changed, multipart ranges", old.substr(0, middle) + "x" + old.substr(middle + 1),
       Server::kMultipart, 2 * kMaxChunk + 4096},
      {"one byte changed, single ranges", old.substr(0, middle) + "x" + old.substr(middle + 1),
       Server::kSingleRanges, 2 * kMaxChunk + 4096},
      {"64 KiB inserted at the start and 1 MiB appended",
       RandomBytes(64 << 10, 62) + old + RandomBytes(1 << 20, 63), Server::kMultipart,
       (64 << 10) + (1 << 20) + 4 * kMaxChunk + 4096},
      {"64 KiB inserted in two places, single ranges",
       old.substr(0, middle / 2) + RandomBytes(64 << 10, 64) + old.substr(middle / 2, middle) +
           RandomBytes(64 << 10, 65) + old.substr(middle + middle / 2),
       Server::kSingleRanges, (128 << 10) + 6 * kMaxChunk + 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(install / "big.pak", old);
    const File entry = PublishNew(c.content, c.server);
    const std::size_t asked = StreamRanges().size();
    Update(entry, c.content);
    const std::vector<std::string> ranges = StreamRanges();
    ASSERT_GT(ranges.size(), asked);
    for (std::size_t i = asked; i < ranges.size(); ++i) EXPECT_NE(ranges[i], "") << i;
    EXPECT_LE(stage->counters.receivedBytes, c.atMostReceived);
    // The bars count what arrived.
    EXPECT_EQ(totalBar.max_, static_cast<std::int64_t>(stage->counters.receivedBytes));
  }
}

TEST_F(PatchTest, WhatKeepsThePatchFromWorkingEndsInTheWholeFile) {
  const std::size_t middle = old.size() / 2;
  const std::string changed = old.substr(0, middle) + "x" + old.substr(middle + 1);
  std::string damagedIndex = testing_support::PublishChunked(changed).index;
  damagedIndex[30] ^= 1;
  struct Case {
    const char* name;
    std::string content;
    Server server;
    std::optional<std::string> index;
    bool rangesAsked;
  } cases[] = {
      {"a server that ignores Range", changed, Server::kIgnoresRanges, std::nullopt, true},
      {"a chunk that does not verify", changed, Server::kDamagedRanges, std::nullopt, true},
      {"a damaged index", changed, Server::kMultipart, damagedIndex, false},
      {"no index", changed, Server::kMultipart, "", false},
      {"a local copy of a much older version", RandomBytes(10 << 20, 66), Server::kMultipart,
       std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(install / "big.pak", old);
    File entry = PublishNew(c.content, c.server, c.index);
    if (c.index && c.index->empty()) server.Remove("/big.pak.bz2.chunks");
    const std::size_t asked = StreamRanges().size();
    Update(entry, c.content);
    const std::vector<std::string> ranges = StreamRanges();
    ASSERT_GT(ranges.size(), asked);
    EXPECT_EQ(ranges.back(), "");  // the whole file came last
    EXPECT_EQ(ranges.size() - asked > 1, c.rangesAsked);
    // The bars end full, not past it: the whole file counts on top of the ranges that came.
    EXPECT_GE(stage->counters.receivedBytes, streamSize);
    EXPECT_EQ(totalBar.max_, static_cast<std::int64_t>(stage->counters.receivedBytes));
    EXPECT_EQ(totalBar.position_, totalBar.max_);
  }
}

// A patched file whose entry has a SHA-256 is put in place only with that digest: with another
// one (its MD5 still right) the patch gives way to the whole file, which is refused in turn.
TEST_F(PatchTest, AnEntryWithASha256IsCheckedByIt) {
  const std::size_t middle = old.size() / 2;
  const std::string changed = old.substr(0, middle) + "x" + old.substr(middle + 1);
  for (const bool rightSha256 : {true, false}) {
    SCOPED_TRACE(rightSha256 ? "its SHA-256" : "another file's SHA-256");
    WriteFile(install / "big.pak", old);
    File entry = PublishNew(changed, Server::kMultipart);
    entry.sha256 = Sha256Of(rightSha256 ? changed : changed + "x");
    const std::size_t asked = StreamRanges().size();
    if (rightSha256) {
      Update(entry, changed);
      EXPECT_NE(StreamRanges().back(), "");  // patched, not fetched whole
      continue;
    }
    std::vector<File> list{entry, File()};
    stage = StagePieces(Settings(server.Address()));
    stage->counters.totalBytes = entry.size;
    EXPECT_EQ(DownloadFiles(stage->downloader(), "game.exe", list), StageEnd::kFailed);
    EXPECT_GT(StreamRanges().size() - asked, 1u);  // ranges first, then the whole file
    EXPECT_EQ(StreamRanges().back(), "");
    EXPECT_TRUE(ReadFile(install / "big.pak") == old);
    ASSERT_FALSE(boxes->All().empty());
    EXPECT_EQ(boxes->All()[0].text, "Hashes mismatch!");
    boxes->Clear();
  }
}

// A patch whose connection breaks off fails the run as a download does; the next run goes on
// from the chunks written and asks only for the rest.
TEST_F(PatchTest, ABrokenOffPatchGoesOnInTheNextRun) {
  const std::string content = RandomBytes(64 << 10, 71) + old + RandomBytes(1 << 20, 72);
  const File entry = PublishNew(content, Server::kMultipart);
  BreakOffOnce(testing_support::PublishChunked(content).stream);
  UpdateBreaksOff(entry);
  const std::vector<std::string> firstRun = StreamRanges();

  Update(entry, content);
  const std::vector<std::string> ranges = StreamRanges();
  ASSERT_GT(ranges.size(), firstRun.size());
  // The first range of the first run is not asked again.
  const std::string firstRange = firstRun.back();
  for (std::size_t i = firstRun.size(); i < ranges.size(); ++i) {
    EXPECT_EQ(ranges[i].find(firstRange.substr(6)), std::string::npos) << ranges[i];
    EXPECT_NE(ranges[i], "");
  }
}

// An index that cannot be this file's is refused before the patch writes anything, and the file
// comes whole: chunks packed closer than any bzip2 block can be, or, for an entry without a
// length, more output than the disk holds above its reserve (it would fill the disk and fail
// the run, every run).
TEST_F(PatchTest, AnIndexThatCannotBeTheFilesWritesNothing) {
  const std::size_t middle = old.size() / 2;
  const std::string changed = old.substr(0, middle) + "x" + old.substr(middle + 1);
  const std::size_t chunk = ChunkLengths(old).front();
  const struct Case {
    const char* name;
    std::uint64_t total;  // bytes the index adds up to
    std::uint64_t spacing;
  } cases[] = {
      {"chunks a byte apart in the stream", 25 << 20, 8},
      {"more than the disk holds", 100 << 20, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(install / "big.pak", old);
    const std::string hostile = RepeatedChunkIndex(old, c.total / chunk + 1, c.spacing);
    File entry = PublishNew(changed, Server::kMultipart, hostile);
    entry.length.reset();
    entry.chunks = Sha256Of(hostile);
    const std::uint64_t before = BytesIn(install.Path());
    std::uint64_t most = before;
    platform::SetFreeDiskSpaceForTesting([&](const std::string&) -> std::optional<std::uint64_t> {
      const std::uint64_t now = BytesIn(install.Path());
      most = std::max(most, now);
      return kDiskReserve + (30 << 20) + before - now;
    });
    const std::size_t asked = StreamRanges().size();
    Update(entry, changed);
    platform::SetFreeDiskSpaceForTesting(nullptr);
    EXPECT_EQ(StreamRanges().size() - asked, 1u);
    EXPECT_EQ(StreamRanges().back(), "");
    // The old file and the new one beside it, nothing more.
    EXPECT_LE(most, before + changed.size() + (1 << 20));
  }
}

// A patch whose output cannot be written gives way to the whole file, which may well fit: here
// the hostile index's output passes a file size limit that the real file stays under.
TEST_F(PatchTest, APatchThatCannotWriteGivesWayToTheWholeFile) {
  const std::size_t middle = old.size() / 2;
  const std::string changed = old.substr(0, middle) + "x" + old.substr(middle + 1);
  const std::string hostile = RepeatedChunkIndex(old, (30 << 20) / ChunkLengths(old).front(), 2000);
  File entry = PublishNew(changed, Server::kMultipart, hostile);
  entry.length.reset();
  entry.chunks = Sha256Of(hostile);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  limit.rlim_cur = 16 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  Update(entry, changed);
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(StreamRanges(), std::vector<std::string>{""});
}

// An index whose chunks do not make up the entry's length is not this file's: the patch is not
// begun (no range asked, no output written) and the file comes whole.
TEST_F(PatchTest, AnIndexThatDoesNotAddUpToTheLengthIsNotBegun) {
  const std::size_t middle = old.size() / 2;
  const std::string changed = old.substr(0, middle) + "x" + old.substr(middle + 1);
  const std::optional<ChunkIndex> real =
      DecodeChunkIndex(testing_support::PublishChunked(changed).index);
  ASSERT_TRUE(real);
  const struct Case {
    const char* name;
    void (*alter)(ChunkIndex& index);
  } cases[] = {
      {"the last chunk a byte short", [](ChunkIndex& index) { index.chunks.back().length--; }},
      {"the first chunk a byte long", [](ChunkIndex& index) { index.chunks.front().length++; }},
      {"the last chunk left out", [](ChunkIndex& index) { index.chunks.pop_back(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(install / "big.pak", old);
    ChunkIndex altered = *real;
    c.alter(altered);
    const std::string indexBody = EncodeChunkIndex(altered);
    ASSERT_TRUE(DecodeChunkIndex(indexBody));
    File entry = PublishNew(changed, Server::kMultipart, indexBody);
    entry.chunks = Sha256Of(indexBody);  // the manifest names it: only its lengths are wrong
    const std::size_t asked = StreamRanges().size();
    Update(entry, changed);
    const std::vector<std::string> ranges = StreamRanges();
    EXPECT_EQ(std::vector<std::string>(ranges.begin() + static_cast<long>(asked), ranges.end()),
              std::vector<std::string>{""});
    EXPECT_EQ(totalBar.position_, totalBar.max_);
  }
}

// Output kept by an interrupted patch and changed on disk before the next run: the next run
// keeps only the chunks that still match the index's digests, makes the rest again and still
// patches (a changed chunk kept would fail the file's digest and cost the whole file).
TEST_F(PatchTest, ATamperedPatchTemporaryKeepsOnlyTheChunksThatCheckOut) {
  // Several new chunks first, so that the first run writes more than one.
  const std::string content = RandomBytes(3 << 20, 77) + old + RandomBytes(1 << 20, 78);
  const std::vector<std::size_t> lengths = ChunkLengths(content);
  const struct Case {
    const char* name;
    std::size_t chunk;  // the chunk in which a byte changes
  } cases[] = {
      {"the first chunk", 0},
      {"the second chunk", 1},
      {"the last chunk kept", SIZE_MAX},
  };
  const File entry = PublishNew(content, Server::kMultipart);
  const std::string stream = testing_support::PublishChunked(content).stream;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(install / "big.pak", old);
    BreakOffOnce(stream);
    UpdateBreaksOff(entry);
    std::vector<std::string> temporaries;
    for (const std::string& name : testing_support::ListFiles(install.Path()))
      if (name != "big.pak" && !name.ends_with(".journal")) temporaries.push_back(name);
    ASSERT_EQ(temporaries.size(), 1u) << ::testing::PrintToString(temporaries);
    const auto temporary = install / temporaries[0];
    std::string kept = ReadFile(temporary);
    // The chunks the first run wrote whole.
    std::size_t whole = 0;
    std::size_t at = 0;
    while (whole < lengths.size() && at + lengths[whole] <= kept.size()) at += lengths[whole++];
    ASSERT_GE(whole, 2u) << kept.size() << " bytes kept";
    const std::size_t chunk = std::min(c.chunk, whole - 1);
    std::size_t start = 0;
    for (std::size_t i = 0; i < chunk; ++i) start += lengths[i];
    kept[start + lengths[chunk] / 2] ^= 0x20;
    WriteFile(temporary, kept);

    const std::size_t asked = StreamRanges().size();
    Update(entry, content);
    const std::vector<std::string> ranges = StreamRanges();
    ASSERT_GT(ranges.size(), asked);
    EXPECT_NE(ranges.back(), "");  // patched, not fetched whole
  }
}

// A write that fails once the patch has written some chunks: the patch gives way to the whole
// file, which is written once the disk takes writes again (the limit goes when the whole file
// is asked for). The limit falls among the older copy's chunks copied while it is hashed, before
// any range is asked, or among those copied after the fetched ones.
TEST_F(PatchTest, AWriteThatFailsMidwayGivesWayToTheWholeFile) {
  const std::size_t middle = old.size() / 2;
  const std::string changed = old.substr(0, middle) + "x" + old.substr(middle + 1);
  const std::string stream = testing_support::PublishChunked(changed).stream;
  const struct Case {
    const char* name;
    rlim_t limit;  // bytes a file may take
    bool rangesAsked;
  } cases[] = {
      {"among the chunks copied while hashing", 2 << 20, false},
      {"among the chunks copied after the fetched ones", 8 << 20, true},
  };
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(install / "big.pak", old);
    const File entry = PublishNew(changed, Server::kMultipart);
    auto lifted = std::make_shared<std::atomic<bool>>(false);
    server.SetScript(
        [stream, saved, lifted](const httplib::Request& request, httplib::Response& response) {
          if (request.path != "/big.pak.bz2" || !request.get_header_value("Range").empty())
            return false;
          lifted->store(setrlimit(RLIMIT_FSIZE, &saved) == 0);
          SendWhole(response, std::make_shared<const std::string>(stream));
          return true;
        });
    rlimit limit = saved;
    limit.rlim_cur = c.limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::size_t asked = StreamRanges().size();
    Update(entry, changed);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_TRUE(lifted->load());
    const std::vector<std::string> ranges = StreamRanges();
    ASSERT_GT(ranges.size(), asked);
    EXPECT_EQ(ranges.size() - asked > 1, c.rangesAsked);
    EXPECT_EQ(ranges.back(), "");
    EXPECT_EQ(totalBar.position_, totalBar.max_);
  }
  std::signal(SIGXFSZ, previous);
}

// An older copy far longer than the new version is not cut and hashed (a huge sparse file would
// hold the run for as long as its reading takes): up to four times the new length it is.
TEST_F(PatchTest, AnOlderCopyFarLongerThanTheNewVersionIsNotRead) {
  const std::size_t middle = old.size() / 2;
  const std::string changed = old.substr(0, middle) + "x" + old.substr(middle + 1);
  const struct Case {
    const char* name;
    std::uintmax_t localLength;
    bool patched;
  } cases[] = {
      {"three times as long", 3 * old.size(), true},
      {"ten times as long", 10 * old.size(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(install / "big.pak", old);
    std::filesystem::resize_file(install / "big.pak", c.localLength);  // sparse: costs no disk
    const File entry = PublishNew(changed, Server::kMultipart);
    const std::size_t asked = StreamRanges().size();
    Update(entry, changed);
    const std::vector<std::string> ranges = StreamRanges();
    ASSERT_GT(ranges.size(), asked);
    EXPECT_EQ(ranges.back() != "", c.patched) << ranges.back();
  }
}

TEST_F(PatchTest, AnIndexOfAnotherPublicationIsNotBelieved) {
  // The manifest names the index the server holds, but it belongs to another version: its
  // chunks all lie in the local copy, which they would make again.
  const std::size_t middle = old.size() / 2;
  const std::string changed = old.substr(0, middle) + "x" + old.substr(middle + 1);
  File entry = PublishNew(changed, Server::kMultipart, testing_support::PublishChunked(old).index);
  entry.chunks = Sha256Of(testing_support::PublishChunked(old).index);
  Update(entry, changed);
  EXPECT_EQ(StreamRanges(), std::vector<std::string>{""});
}

// A journal is taken up only by its own kind: an interrupted patch's output never goes on as a
// download, nor a download's as a patch.
TEST_F(PatchTest, AJournalIsTakenUpOnlyByItsOwnKind) {
  const std::string content = RandomBytes(64 << 10, 73) + old + RandomBytes(1 << 20, 74);
  const struct Case {
    const char* name;
    bool firstRunPatches;
  } cases[] = {
      {"a patch's journal, then a download", true},
      {"a download's journal, then a patch", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(install / "big.pak", old);
    File entry = PublishNew(content, Server::kMultipart);
    const std::optional<Sha256Digest> chunks = entry.chunks;
    if (!c.firstRunPatches) entry.chunks.reset();
    BreakOffOnce(testing_support::PublishChunked(content).stream);
    UpdateBreaksOff(entry);
    std::vector<std::string> journals;
    for (const std::string& name : testing_support::ListFiles(install.Path()))
      if (name.ends_with(".journal")) journals.push_back(name);
    ASSERT_EQ(journals.size(), 1u);
    const std::optional<JournalRecord> record = DecodeJournal(ReadFile(install / journals[0]));
    ASSERT_TRUE(record);
    EXPECT_EQ(std::holds_alternative<PatchPoint>(*record), c.firstRunPatches);

    entry.chunks = c.firstRunPatches ? std::nullopt : chunks;
    const std::size_t asked = StreamRanges().size();
    Update(entry, content);
    std::vector<std::string> ranges = StreamRanges();
    ranges.erase(ranges.begin(), ranges.begin() + static_cast<long>(asked));
    ASSERT_EQ(ranges.size(), 1u) << ::testing::PrintToString(ranges);
    if (c.firstRunPatches) {
      EXPECT_EQ(ranges[0], "");  // afresh
    } else {
      // The rest of the download, from the block it reached.
      EXPECT_TRUE(ranges[0].starts_with("bytes=") && ranges[0].ends_with("-")) << ranges[0];
      EXPECT_NE(ranges[0], "bytes=0-");
    }
  }
}

// Copying the older copy's chunks holds no connection: a patch whose copies take longer than the
// server waits for an answer to be read (a slow disk; a server that drops a connection it cannot
// write to for a second, as nginx does after its send_timeout) still completes.
class PatchOnSlowDiskTest : public PatchTest {
 protected:
  PatchOnSlowDiskTest() : PatchTest(std::chrono::seconds(1)) {}
};

TEST_F(PatchOnSlowDiskTest, CopiesThatOutlastTheServersPatienceStillComplete) {
  // New bytes first, then the old file, then far more than the sockets between the two ends
  // hold: both runs come in one answer, and the older copy's chunks lie between them.
  const std::string content = RandomBytes(64 << 10, 75) + old + RandomBytes(12 << 20, 76);
  const File entry = PublishNew(content, Server::kMultipart);
  constexpr auto kPerRead = std::chrono::milliseconds(100);
  testing_support::SlowReads slow("/big.pak", kPerRead);
  Update(entry, content);
  EXPECT_GT(slow.count() * kPerRead, std::chrono::seconds(3));
  const std::vector<std::string> ranges = StreamRanges();
  ASSERT_FALSE(ranges.empty());
  EXPECT_NE(ranges.back(), "");  // patched, not fetched whole
}

}  // namespace
}  // namespace engine
