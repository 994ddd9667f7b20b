// The publisher against real folders: real bzip2 and MD5, real threads, real renames.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "engine/chunk_index.h"
#include "engine/manifest.h"
#include "engine/sha256.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/text.h"
#include "publisher/file_compressor.h"
#include "publisher/publish_error.h"
#include "publisher/published_manifest.h"
#include "publisher/publisher.h"
#include "publisher/server_staging.h"
#include "test_files.h"

namespace publisher {
namespace {

namespace fs = std::filesystem;
using namespace publisher_test;

// Gives a test its own scratch folder, with the source in "game" and the server in "server" below
// it. Run publishes one to the other, and the remaining helpers read back what arrived. gtest
// builds a new fixture for each test, so cases looped inside one test share these folders and must
// clear them themselves.
class PublishTest : public ::testing::Test {
 protected:
  // Source and server are overwritten here, so a test that needs other folders calls Publish
  // itself, as the refusal tests do. A worker count of 0 becomes 4, which brings several threads
  // into play.
  PublishSummary Run(PublishOptions options) {
    options.source = source();
    options.server = server();
    if (options.workers == 0) options.workers = 4;
    ProgressDisplay quiet(stderr, ProgressDisplay::Mode::kQuiet);
    return Publish(options, quiet);
  }
  PublishSummary Run() { return Run(PublishOptions{}); }

  PublishedManifest Manifest() const {
    ManifestReadResult read = ReadManifestXml(ReadFile(server() / "files.xml"));
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot stand
    // in a function that has a result.
    EXPECT_TRUE(read.ok) << read.error;
    return read.manifest;
  }
  // The path is compared as the manifest spells it, with backslashes. The result points into
  // `manifest` and is good only as long as that lives; it is nullptr when no entry matches.
  static const PublishedEntry* Find(const PublishedManifest& manifest, const std::string& path) {
    for (const PublishedEntry& entry : manifest.entries)
      if (entry.path == path) return &entry;
    return nullptr;
  }
  // Every entry's ".bz2" holds exactly the source file, and the entry describes it.
  void ExpectServerMatchesSource() {
    // Walks the manifest's entries and not the source folder, so a test that must notice a file
    // left out of the manifest checks the counts as well. The self entry is not among `entries`
    // and is checked separately.
    PublishedManifest manifest = Manifest();
    for (const PublishedEntry& entry : manifest.entries) {
      // "bin\game" becomes "bin/game", whose compressed form is read from "bin/game.bz2".
      std::string local = entry.path;
      for (char& c : local)
        if (c == '\\') c = '/';
      std::string compressed = ReadFile(server() / (local + ".bz2"));
      std::string original = ReadFile(source() / local);
      EXPECT_EQ(BunzipAll(compressed), original) << entry.path;
      EXPECT_EQ(entry.hash, Md5Hex(original)) << entry.path;
      // `size` counts the bytes of the ".bz2", `length` those of the source file.
      EXPECT_EQ(entry.size, static_cast<std::int64_t>(compressed.size())) << entry.path;
      EXPECT_EQ(entry.length, static_cast<std::int64_t>(original.size())) << entry.path;
    }
    // A publish that succeeded must have removed its staging folder.
    EXPECT_FALSE(fs::exists(server() / ".publish-staging"));
  }

  fs::path source() const { return root_ / "game"; }
  fs::path server() const { return root_ / "server"; }
  ScratchDir root_;
};

TEST_F(PublishTest, FirstPublishDescribesAndCompressesEveryFile) {
  WriteFile(source() / "bin/game", RandomBytes(3 << 20, 1));
  WriteFile(source() / "sub dir/Ünïcode ñ/user.cfg", "volume=7\n");
  WriteFile(source() / "sub dir/empty", "");
  // Sizes run from 0 for f0.txt to 59 * 37 = 2183 bytes for f59.txt, so an empty file is among
  // these too.
  for (int i = 0; i < 60; ++i)
    WriteFile(source() / ("many/f" + std::to_string(i) + ".txt"), std::string(i * 37, 'x'));
  SetModified(source() / "bin/game", 1700000000);
  WriteFile(root_ / "tools/updater", "new updater");

  PublishOptions options;
  // Both patterns are expected to match without the folder: "game" has to find "bin/game", and
  // "*.cfg" a file two folders down.
  options.critical = {"game"};
  options.once = {"*.cfg"};
  options.self = root_ / "tools/updater";
  PublishSummary summary = Run(options);

  // 60 small files, three named ones and the updater make 64. The updater is counted in the
  // summary but stands outside `entries`, hence the 63 below.
  EXPECT_EQ(summary.added, 64);
  EXPECT_EQ(summary.files, 64);
  EXPECT_TRUE(summary.manifestWritten);
  ExpectServerMatchesSource();
  PublishedManifest manifest = Manifest();
  ASSERT_EQ(manifest.entries.size(), 63u);

  const PublishedEntry* game = Find(manifest, "bin\\game");
  ASSERT_TRUE(game);
  EXPECT_TRUE(game->critical);
  EXPECT_FALSE(game->once);
  // On a first publish there are no older entries to outrank, so the file's own modification time
  // is kept.
  EXPECT_EQ(game->timestamp, platform::FileTimeFromUnix(1700000000, 0));
  const PublishedEntry* config = Find(manifest, "sub dir\\Ünïcode ñ\\user.cfg");
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->once);
  EXPECT_FALSE(config->critical);
  ASSERT_TRUE(Find(manifest, "sub dir\\empty"));
  EXPECT_GT(Find(manifest, "sub dir\\empty")->size, 0);  // a bzip2 stream is never empty

  ASSERT_TRUE(manifest.self);
  // An updater from outside the source folder is published under its bare file name.
  EXPECT_EQ(manifest.self->path, "updater");
  EXPECT_EQ(manifest.self->hash, Md5Hex("new updater"));
  EXPECT_EQ(BunzipAll(ReadFile(server() / "updater.bz2")), "new updater");
  EXPECT_EQ(manifest.self->size,
            static_cast<std::int64_t>(fs::file_size(server() / "updater.bz2")));
  EXPECT_EQ(manifest.self->length, 11);
  std::string xml = ReadFile(server() / "files.xml");
  // "<files>" and its line break are 8 characters, and the indent adds 2, so an offset of 10
  // leaves no room for another element before <self.
  EXPECT_EQ(xml.find("<self"), xml.find("<files>\n") + 10);  // the first child

  // The updater reads every length back.
  const engine::ManifestResult read = engine::ParseManifest(xml);
  ASSERT_TRUE(read) << read.refusal->text;
  EXPECT_EQ(read.self.length, 11);
  ASSERT_EQ(read.entries.size(), 63u);
  for (const engine::File& entry : read.entries) {
    // The engine holds paths in UTF-16 and in the manifest's spelling, so both are converted back
    // before the source file is looked up.
    const std::string path = platform::LocalPath(platform::Utf16ToUtf8(entry.path));
    EXPECT_EQ(entry.length, static_cast<std::int64_t>(fs::file_size(source() / path))) << path;
  }
}

TEST_F(PublishTest, SelfInsideTheSourceIsOnlyTheSelfEntry) {
  WriteFile(source() / "game", "game");
  WriteFile(source() / "bin/updater", "updater");
  PublishOptions options;
  options.self = source() / "bin/updater";
  Run(options);
  PublishedManifest manifest = Manifest();
  ASSERT_TRUE(manifest.self);
  EXPECT_EQ(manifest.self->path, "bin\\updater");
  EXPECT_EQ(manifest.entries.size(), 1u);
  EXPECT_FALSE(Find(manifest, "bin\\updater"));
}

TEST_F(PublishTest, RepublishWithoutChangesTouchesNothing) {
  WriteFile(source() / "a.txt", "a");
  WriteFile(source() / "d/b.txt", RandomBytes(100000, 2));
  Run();
  // The snapshot covers the whole server folder, files.xml included, so a manifest written again
  // would show up as well.
  TreeSnapshot before = Snapshot(server());
  PublishSummary summary = Run();
  EXPECT_EQ(Snapshot(server()), before);
  EXPECT_FALSE(summary.manifestWritten);
  EXPECT_EQ(summary.unchanged, 2);
  EXPECT_EQ(summary.compressedBytes, 0);
}

TEST_F(PublishTest, AManifestFromBeforeLengthsGetsThemWithoutRecompressing) {
  WriteFile(source() / "a.txt", "a");
  WriteFile(source() / "d/b.txt", RandomBytes(100000, 2));
  Run();
  std::string xml = ReadFile(server() / "files.xml");
  // Cuts every length attribute out of the XML. The searched text has 9 characters, so the search
  // for the closing quote begins at the value: for length="11" with its leading blank the quote is
  // at offset 11, and 12 characters go.
  for (std::size_t at; (at = xml.find(" length=\"")) != std::string::npos;)
    xml.erase(at, xml.find('"', at + 9) + 1 - at);
  WriteFile(server() / "files.xml", xml);
  // The manifest returned by Manifest() lives to the end of this expression, so the pointer from
  // Find may be used here but not kept.
  ASSERT_FALSE(Find(Manifest(), "a.txt")->length);
  // Taken after the edit, so that the second publish is compared with the server as it found it.
  const TreeSnapshot before = Snapshot(server());

  PublishSummary summary = Run();
  EXPECT_TRUE(summary.manifestWritten);
  EXPECT_EQ(summary.unchanged, 2);
  EXPECT_EQ(summary.compressedBytes, 0);
  ExpectServerMatchesSource();
  // The manifest is written again to gain the lengths, but the ".bz2" must be the very file from
  // before.
  EXPECT_EQ(Snapshot(server()).at("d/b.txt.bz2"), before.at("d/b.txt.bz2"));
}

std::string Sha256HexOf(const std::string& bytes) {
  return engine::Sha256Hex(engine::Sha256Of(bytes));
}

// Each entry and the self entry carry the SHA-256 of their file, whether it was compressed in
// this run or carried over from the live manifest, and a live entry whose SHA-256 does not
// match its file is not trusted because its MD5 does.
TEST_F(PublishTest, EveryEntryCarriesTheSha256OfItsFile) {
  WriteFile(source() / "a.txt", "a");
  WriteFile(source() / "empty", "");
  // One byte above the minimum for a chunk index, so a file with an index is covered along with
  // the small ones.
  WriteFile(source() / "d/big", RandomBytes(kChunkedMinimum + 1, 21));
  WriteFile(root_ / "tools/updater", "the updater");
  PublishOptions options;
  options.self = root_ / "tools/updater";
  // A failed ASSERT leaves this lambda and not the test, so the loop below still goes on to its
  // next step.
  const auto expectDigestsMatch = [&] {
    const PublishedManifest manifest = Manifest();
    ASSERT_EQ(manifest.entries.size(), 3u);
    for (const PublishedEntry& entry : manifest.entries)
      EXPECT_EQ(entry.sha256, Sha256HexOf(ReadFile(source() / platform::LocalPath(entry.path))))
          << entry.path;
    ASSERT_TRUE(manifest.self);
    EXPECT_EQ(manifest.self->sha256, Sha256HexOf("the updater"));
  };
  const std::string zeros(64, '0');
  // `changed` and `unchanged` add up to 4 in each case: three entries and the updater.
  const struct Case {
    const char* name;
    std::function<void(std::string&)> editLive;
    int changed;
    int unchanged;
  } cases[] = {
      {"published anew", [](std::string&) {}, 0, 4},
      {"from before SHA-256",
       [](std::string& xml) {
         // The searched text is again 9 characters long, so the same arithmetic finds the closing
         // quote.
         for (std::size_t at; (at = xml.find(" sha256=\"")) != std::string::npos;)
           xml.erase(at, xml.find('"', at + 9) + 1 - at);
       },
       0, 4},
      {"a wrong SHA-256 beside the right MD5",
       [&](std::string& xml) {
         // The digest of "a" is swapped for 64 zeros, which keeps the XML well formed and the MD5
         // right. A check by MD5 alone would count the entry as unchanged.
         const std::string right = Sha256HexOf("a");
         xml.replace(xml.find(right), right.size(), zeros);
       },
       1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting without a server folder makes the first Run compress everything anew, so the edit
    // is made to a manifest with the right digests and not to what the previous case left.
    fs::remove_all(server());
    Run(options);
    expectDigestsMatch();
    std::string xml = ReadFile(server() / "files.xml");
    c.editLive(xml);
    WriteFile(server() / "files.xml", xml);

    const PublishSummary summary = Run(options);
    EXPECT_EQ(summary.changed, c.changed);
    EXPECT_EQ(summary.unchanged, c.unchanged);
    EXPECT_EQ(summary.compressedBytes, c.changed);  // only "a.txt", one byte
    expectDigestsMatch();
  }
}

TEST_F(PublishTest, RepublishCompressesOnlyChangesAndStampsThemNewerThanAnythingBefore) {
  WriteFile(source() / "keep.txt", "keep");
  WriteFile(source() / "change.txt", "old content");
  WriteFile(source() / "gone/only.txt", "gone");
  WriteFile(source() / "far/future.txt", "future");
  // A clock or archive far ahead must not hide later changes from players' quick checks.
  SetModified(source() / "far/future.txt", 4102444800);  // 2100-01-01
  Run();
  PublishedManifest first = Manifest();
  TreeSnapshot before = Snapshot(server());

  WriteFile(source() / "change.txt", "new content");
  // This time lies in 2001, so the new content looks older than the old one. The change has to be
  // found by content, and the file's own time cannot serve as the new stamp.
  SetModified(source() / "change.txt", 1000000000);  // an old time, as `cp -p` would leave
  WriteFile(source() / "new dir/new.txt", "new");
  fs::remove_all(source() / "gone");
  PublishSummary summary = Run();

  EXPECT_EQ(summary.added, 1);
  EXPECT_EQ(summary.changed, 1);
  EXPECT_EQ(summary.removed, 1);
  EXPECT_EQ(summary.unchanged, 2);
  ExpectServerMatchesSource();
  TreeSnapshot after = Snapshot(server());
  // Equal snapshot entries show that the ".bz2" was left in place and not replaced by an equal
  // one.
  EXPECT_EQ(after.at("keep.txt.bz2"), before.at("keep.txt.bz2"));  // same inode and time
  EXPECT_EQ(after.count("gone/only.txt.bz2"), 0u);
  EXPECT_EQ(after.count("gone"), 0u);  // emptied folders go too

  PublishedManifest second = Manifest();
  // The largest stamp of the first manifest is the one from 2100. Neither the changed file's own
  // time nor today's clock would exceed it, so the new stamps must be derived from the earlier
  // ones.
  std::uint64_t newestBefore = 0;
  for (const PublishedEntry& entry : first.entries)
    newestBefore = std::max(newestBefore, entry.timestamp);
  EXPECT_GT(Find(second, "change.txt")->timestamp, newestBefore);
  EXPECT_GT(Find(second, "new dir\\new.txt")->timestamp, newestBefore);
  // An unchanged file keeps its stamp, even though newer ones are handed out in the same run.
  EXPECT_EQ(Find(second, "keep.txt")->timestamp, Find(first, "keep.txt")->timestamp);
  EXPECT_FALSE(Find(second, "gone\\only.txt"));
}

TEST_F(PublishTest, RestoresAMissingOrDamagedBz2OfAnUnchangedFileKeepingItsTimeStamp) {
  WriteFile(source() / "a.txt", "a");
  WriteFile(source() / "b.txt", "b");
  Run();
  PublishedManifest first = Manifest();
  // One ".bz2" is gone and the other is present with the wrong content, so looking for the file's
  // existence would find just the first.
  fs::remove(server() / "a.txt.bz2");
  WriteFile(server() / "b.txt.bz2", "truncated");
  PublishSummary summary = Run();
  EXPECT_EQ(summary.restored, 2);
  ExpectServerMatchesSource();
  // Restoring is not a change: the source is the same, so the entry keeps its stamp, where a
  // changed file would get a newer one.
  EXPECT_EQ(Find(Manifest(), "a.txt")->timestamp, Find(first, "a.txt")->timestamp);
  EXPECT_EQ(Find(Manifest(), "b.txt")->timestamp, Find(first, "b.txt")->timestamp);
}

// Every entry with a chunk index names the index beside its ".bz2" by its SHA-256, and the
// index describes the source file.
void ExpectIndexesMatch(const fs::path& source, const fs::path& server,
                        const PublishedManifest& manifest) {
  for (const PublishedEntry& entry : manifest.entries) {
    // An entry without an index is passed over, so a test that expects an index has to check that
    // `chunks` is filled.
    if (entry.chunks.empty()) continue;
    const std::string local = platform::LocalPath(entry.path);
    const std::string index = ReadFile(server / (local + ".bz2.chunks"));
    EXPECT_EQ(entry.chunks, engine::Sha256Hex(engine::Sha256Of(index))) << entry.path;
    std::optional<engine::ChunkIndex> decoded = engine::DecodeChunkIndex(index);
    ASSERT_TRUE(decoded) << entry.path;
    // The chunks describe the uncompressed file, so their lengths must add up to the size of the
    // source file and not of the ".bz2".
    std::int64_t total = 0;
    for (const engine::IndexedChunk& chunk : decoded->chunks) total += chunk.length;
    EXPECT_EQ(total, static_cast<std::int64_t>(fs::file_size(source / local))) << entry.path;
  }
}

// Places one file above the minimum and one a single byte below it, and adds an updater that is
// well above it. The first alone may get an index, both on disk and in the manifest.
TEST_F(PublishTest, FilesOfAtLeastOneMebibyteGetAChunkIndexNamedInTheManifest) {
  WriteFile(source() / "big", RandomBytes(kChunkedMinimum + 5000, 11));
  WriteFile(source() / "just below", RandomBytes(kChunkedMinimum - 1, 12));
  // Twice the minimum, which gives the 2097152 bytes expected in the tag below. The self entry
  // gets no index even at this size.
  WriteFile(root_ / "tools/updater", RandomBytes(2 * kChunkedMinimum, 13));
  PublishOptions options;
  options.self = root_ / "tools/updater";
  Run(options);
  ExpectServerMatchesSource();
  PublishedManifest manifest = Manifest();
  ASSERT_TRUE(Find(manifest, "big"));
  // The attribute holds a SHA-256 in hexadecimal, 32 bytes as 64 digits.
  EXPECT_EQ(Find(manifest, "big")->chunks.size(), 64u);
  EXPECT_TRUE(Find(manifest, "just below")->chunks.empty());
  EXPECT_FALSE(fs::exists(server() / "just below.bz2.chunks"));
  EXPECT_TRUE(manifest.self->chunks.empty());
  EXPECT_FALSE(fs::exists(server() / "updater.bz2.chunks"));
  ExpectIndexesMatch(source(), server(), manifest);
  // The whole tag is spelled out up to its end, so an added chunks attribute would break the
  // match. Comparing the two positions shows that the first "<self" is this tag; if the tag were
  // absent, find would give npos and the two would differ.
  EXPECT_EQ(ReadFile(server() / "files.xml")
                .find("<self path=\"updater\" hash=\"" + manifest.self->hash + "\" sha256=\"" +
                      manifest.self->sha256 + "\" size=\"" + std::to_string(manifest.self->size) +
                      "\" length=\"2097152\" />"),
            ReadFile(server() / "files.xml").find("<self"));

  // The updater reads the attribute back.
  const engine::ManifestResult read = engine::ParseManifest(ReadFile(server() / "files.xml"));
  ASSERT_TRUE(read) << read.refusal->text;
  for (const engine::File& entry : read.entries) {
    const std::string path = platform::Utf16ToUtf8(entry.path);
    // The engine's path keeps the manifest's spelling, so it can be passed to Find as it is.
    const std::string expected = Find(manifest, path)->chunks;
    // The engine holds the digest as an optional value in binary, so a missing one has to
    // correspond to the empty string here.
    EXPECT_EQ(entry.chunks ? engine::Sha256Hex(*entry.chunks) : std::string(), expected) << path;
  }
}

// Damages the index of a published file in several ways and publishes twice more. The first run
// must repair it without a new time stamp, and the second must find nothing left to do.
TEST_F(PublishTest, AnUnchangedBigFileKeepsItsIndexAndAMissingOrStaleOneIsRestoredOnce) {
  const struct Case {
    const char* name;
    std::function<void(const fs::path& server)> damage;
  } cases[] = {
      {"nothing", [](const fs::path&) {}},
      {"index deleted", [](const fs::path& server) { fs::remove(server / "big.bz2.chunks"); }},
      {"index damaged",
       [](const fs::path& server) { WriteFile(server / "big.bz2.chunks", "VCHK damaged"); }},
      {"a publication from before indexes",
       [](const fs::path& server) {
         fs::remove(server / "big.bz2.chunks");
         std::string xml = ReadFile(server / "files.xml");
         // One cut is enough, since "big" is the only entry with an index.
         const std::size_t at = xml.find(" chunks=\"");
         xml.erase(at, xml.find('"', at + 9) + 1 - at);
         WriteFile(server / "files.xml", xml);
       }},
  };
  for (const Case& c : cases) {
    // All cases run in one fixture, so both folders are cleared before the next publication is
    // built.
    fs::remove_all(source());
    fs::remove_all(server());
    // Three times the minimum in random bytes followed by one long run of the same letter, so the
    // index has to describe both kinds of content.
    WriteFile(source() / "big", RandomBytes(3 * kChunkedMinimum, 21) + std::string(900000, 'z'));
    WriteFile(source() / "small", "small");
    Run();
    const PublishedManifest first = Manifest();
    const TreeSnapshot published = Snapshot(server());
    c.damage(server());
    // Derived from the server folder instead of being listed in the table. For "nothing" it is
    // false, which asks for 0 restored and 2 unchanged; the other cases ask for 1 and 1, as
    // "small" stays untouched.
    const bool damaged = Snapshot(server()) != published;

    PublishSummary summary = Run();
    EXPECT_EQ(summary.restored, damaged ? 1 : 0) << c.name;
    EXPECT_EQ(summary.unchanged, damaged ? 1 : 2) << c.name;
    EXPECT_EQ(summary.manifestWritten, damaged) << c.name;
    ExpectServerMatchesSource();
    const PublishedManifest second = Manifest();
    ExpectIndexesMatch(source(), server(), second);
    // The source is the same, so the rebuilt index must have the same bytes and therefore the same
    // SHA-256 as the first one.
    EXPECT_EQ(Find(second, "big")->chunks, Find(first, "big")->chunks) << c.name;
    EXPECT_EQ(Find(second, "big")->timestamp, Find(first, "big")->timestamp) << c.name;
    EXPECT_EQ(Snapshot(server()).at("small.bz2"), published.at("small.bz2")) << c.name;
    if (!damaged) {
      EXPECT_EQ(Snapshot(server()), published) << c.name;
    }

    // Once restored, the next publish keeps everything.
    const TreeSnapshot restored = Snapshot(server());
    // A repair that reached the disk but not the manifest, or the reverse, would be made again
    // here and show as restored.
    summary = Run();
    EXPECT_EQ(summary.unchanged, 2) << c.name;
    EXPECT_EQ(Snapshot(server()), restored) << c.name;
  }
}

TEST_F(PublishTest, AnIndexGoesWithItsEntryOrWhenItsFileShrinksBelowTheMinimum) {
  // Exactly the minimum, and the index asserted below shows that this size is included.
  WriteFile(source() / "gone/big", RandomBytes(kChunkedMinimum, 31));
  WriteFile(source() / "shrinks", RandomBytes(2 * kChunkedMinimum, 32));
  WriteFile(source() / "keep", "keep");
  Run();
  ASSERT_TRUE(fs::exists(server() / "gone/big.bz2.chunks"));
  ASSERT_TRUE(fs::exists(server() / "shrinks.bz2.chunks"));

  fs::remove_all(source() / "gone");
  // The file falls from twice the minimum to 9 bytes. It keeps its entry, so the old index has to
  // be deleted while its ".bz2" is replaced.
  WriteFile(source() / "shrinks", "now small");
  PublishSummary summary = Run();
  EXPECT_EQ(summary.removed, 1);
  EXPECT_TRUE(summary.warnings.empty());
  ExpectServerMatchesSource();
  // The folder can go only when both the ".bz2" and the index in it are deleted, so this covers
  // the two at once.
  EXPECT_FALSE(fs::exists(server() / "gone"));
  EXPECT_FALSE(fs::exists(server() / "shrinks.bz2.chunks"));
  EXPECT_TRUE(Find(Manifest(), "shrinks")->chunks.empty());
}

TEST_F(PublishTest, FormerEntriesThatLeaveTheServerFolderAreNeverDeleted) {
  WriteFile(source() / "a.txt", "a");
  // This is the file that the entry below leads to: "..\outside.txt" seen from the server folder
  // is one level up, with ".bz2" added.
  WriteFile(root_ / "outside.txt.bz2", "precious");
  // A live manifest written by hand. Its entry has no counterpart in the source, so it counts as a
  // former one whose file would normally be removed.
  WriteFile(server() / "files.xml",
            "<files><normal path='..\\outside.txt' hash='0123456789abcdef0123456789abcdef' "
            "size='8' timestamp='1'/></files>");
  PublishSummary summary = Run();
  EXPECT_EQ(ReadFile(root_ / "outside.txt.bz2"), "precious");
  // The entry costs a warning and does not stop the publish, whose result is checked below.
  ASSERT_EQ(summary.warnings.size(), 1u);
  EXPECT_NE(summary.warnings[0].find("leaves the server folder"), std::string::npos);
  ExpectServerMatchesSource();
}

// Each refusal names the problem and leaves a working server exactly as it was.
TEST(PublishRefusal, SaysWhatIsWrongAndLeavesTheServerAsItWas) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& root, PublishOptions&)> arrange;
    const char* message;  // a part of the error
  } cases[] = {
      {"missing source", [](const fs::path& root, PublishOptions& o) { o.source = root / "nope"; },
       "nope"},
      {"source is a file",
       [](const fs::path& root, PublishOptions& o) { o.source = root / "game/a.txt"; },
       "not a folder"},
      {"empty source",
       [](const fs::path& root, PublishOptions& o) {
         // The folder holds another folder but no file, so having something in it is not enough.
         fs::create_directories(root / "empty/sub");
         o.source = root / "empty";
       },
       "holds no files"},
      {"double quote",
       [](const fs::path& root, PublishOptions&) { WriteFile(root / "game/say \"hi\".txt", "x"); },
       "say \"hi\".txt: the path holds a double quote"},
      {"asterisk", [](const fs::path& root, PublishOptions&) { WriteFile(root / "game/a*b", "x"); },
       "a*b: the path holds \"*\""},
      {"backslash",
       [](const fs::path& root, PublishOptions&) { WriteFile(root / "game/d/a\\b", "x"); },
       "d/a\\b: the path holds \"\\\""},
      {"control character",
       [](const fs::path& root, PublishOptions&) { WriteFile(root / "game/line\nbreak", "x"); },
       "line\\x0Abreak: the path holds a control character"},
      {"a Windows device name",
       [](const fs::path& root, PublishOptions&) { WriteFile(root / "game/sub/Aux.log", "x"); },
       "sub/Aux.log: the path holds \"Aux.log\", a device name on Windows"},
      {"a folder name Windows shortens",
       [](const fs::path& root, PublishOptions&) { WriteFile(root / "game/logs./x.txt", "x"); },
       "logs./x.txt: the path holds \"logs.\", which ends in a dot or a blank"},
      {"name too long for its .bz2",
       [](const fs::path& root, PublishOptions&) {
         // The name itself can be created, but 252 + 4 for ".bz2" is 256 bytes, one more than the
         // 255 that Linux file systems usually allow.
         WriteFile(root / "game" / std::string(252, 'n'), "x");
       },
       "has a name too long for its \".bz2\" form"},
      {"letter case",
       [](const fs::path& root, PublishOptions&) { WriteFile(root / "game/SUB/A.TXT", "x"); },
       "SUB/A.TXT and sub/a.txt: the paths differ only in letter case"},
      {"broken link",
       [](const fs::path& root, PublishOptions&) {
         fs::create_symlink(root / "nowhere", root / "game/dangling");
       },
       "dangling: a link whose target cannot be read"},
      {"link to a folder",
       [](const fs::path& root, PublishOptions&) {
         // If followed, this link would lead back into "sub" and offer the same files under a
         // second path.
         fs::create_directory_symlink(root / "game/sub", root / "game/loop");
       },
       "loop: a link to a folder"},
      {"named pipe",
       [](const fs::path& root, PublishOptions&) {
         // Opening a named pipe for reading waits for a writer, so it has to be refused by its
         // type before anything tries to read it.
         ASSERT_EQ(::mkfifo((root / "game/pipe").c_str(), 0644), 0);
       },
       "pipe: not a regular file"},
      {"the staging folder's name",
       [](const fs::path& root, PublishOptions&) {
         WriteFile(root / "game/.publish-staging/0.tmp", "x");
       },
       ".publish-staging/0.tmp: the folder name .publish-staging is the publisher's own"},
      {"server inside the source",
       [](const fs::path& root, PublishOptions& o) { o.server = root / "game/sub/srv"; },
       "lies inside the source folder"},
      {"unreadable live manifest",
       [](const fs::path& root, PublishOptions&) {
         // The <normal> element is not closed. A live manifest that cannot be parsed must end the
         // publish and not be taken for a first publication.
         WriteFile(root / "server/files.xml", "<files><normal></files>");
       },
       "Start-end tags mismatch"},
      {"updater name unsafe in a script",
       [](const fs::path& root, PublishOptions& o) {
         WriteFile(root / "my updater", "x");
         o.self = root / "my updater";
       },
       "may hold only ASCII letters"},
      {"missing updater",
       [](const fs::path& root, PublishOptions& o) { o.self = root / "no-updater"; }, "no-updater"},
      {"file unreadable while compressing",
       [](const fs::path& root, PublishOptions&) {
         // Reading /proc/self/mem from offset 0 fails with EIO: a read error in mid-publish,
         // after new files have been staged.
         WriteFile(root / "game/new/fresh.txt", "fresh");
         fs::create_symlink("/proc/self/mem", root / "game/new/unreadable");
       },
       "cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir root;
    // These two files are the base that the cases build on: "letter case" needs sub/a.txt to
    // collide with, and "link to a folder" needs "sub" as its target.
    WriteFile(root / "game/a.txt", "a");
    WriteFile(root / "game/sub/a.txt", "b");
    PublishOptions options;
    options.source = root / "game";
    options.server = root / "server";
    options.workers = 2;
    ProgressDisplay quiet(stderr, ProgressDisplay::Mode::kQuiet);
    // A case normally meets a live publication, made here before anything is wrong. The one
    // without a source is refused with no earlier publish at all.
    if (std::string(c.name) != "missing source") (void)Publish(options, quiet);
    c.arrange(root.Path(), options);
    // Taken after arrange, because one case edits the live manifest and that edit must survive the
    // refusal too.
    TreeSnapshot before = Snapshot(root / "server");
    try {
      (void)Publish(options, quiet);
      // Reached only when Publish returns normally. An exception of another type is not caught
      // here, and gtest reports it as a failure.
      ADD_FAILURE() << "not refused";
    } catch (const PublishError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_EQ(Snapshot(root / "server"), before);
  }
}

// Whoever can write the server folder can plant links in it. publish writes, empties and
// deletes nothing through one: it refuses, names the path, and leaves both the server folder and
// what the link points to as they were.
TEST(PublishServerLinks, NothingIsWrittenEmptiedOrDeletedThroughALink) {
  // The server's "sub" becomes a link to a folder elsewhere that holds what it held.
  const auto linkSub = [](const fs::path& root) {
    // The rename needs "elsewhere" to exist, which the key file written before each case ensures.
    // The contents stay the same when seen through the link, so nothing but the link itself can
    // give the reason for a refusal.
    fs::rename(root / "server/sub", root / "elsewhere/sub");
    fs::create_directory_symlink(root / "elsewhere/sub", root / "server/sub");
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path& root)> arrange;  // after a first publish
    const char* message;                                // a part of the refusal
  } cases[] = {
      {"the staging folder is a link to the operator's keys, nothing changed",
       [](const fs::path& root) {
         // The source is unchanged here, so the refusal must not depend on there being a file to
         // stage.
         fs::create_directory_symlink(root / "elsewhere", root / "server/.publish-staging");
       },
       "/server/.publish-staging is a link"},
      {"the staging folder is a link, a file changed",
       [](const fs::path& root) {
         fs::create_directory_symlink(root / "elsewhere", root / "server/.publish-staging");
         WriteFile(root / "game/a.txt", "changed");
       },
       "/server/.publish-staging is a link"},
      {"the staging folder holds a file publish did not make",
       [](const fs::path& root) {
         // The staging folder is a real one this time, and clearing it would delete a foreign
         // file. A leftover such as "7.tmp" is cleared instead, as the last test shows.
         WriteFile(root / "server/.publish-staging/operator.key", "not publish's");
       },
       "/server/.publish-staging holds operator.key, which publish did not make"},
      {"a new file below a linked folder",
       [&](const fs::path& root) {
         linkSub(root);
         WriteFile(root / "game/sub/new.txt", "new");
       },
       "/server/sub is a link"},
      {"a changed file below a linked folder",
       [&](const fs::path& root) {
         linkSub(root);
         // The changed file's new ".bz2" would have to replace one in the linked folder.
         WriteFile(root / "game/sub/a.txt", "changed");
       },
       "/server/sub is a link"},
      {"an entry gone from below a linked folder",
       [&](const fs::path& root) {
         linkSub(root);
         // The removed entry calls for a deletion below "sub", which would take place in the
         // linked folder.
         fs::remove(root / "game/sub/a.txt");
       },
       "/server/sub is a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir root;
    WriteFile(root / "game/a.txt", "a");
    WriteFile(root / "game/sub/a.txt", "b");
    // This second file keeps "sub" in use when a case removes sub/a.txt, so that case is about
    // deleting one file and not about removing an emptied folder.
    WriteFile(root / "game/sub/b.txt", "c");
    WriteFile(root / "elsewhere/operator.key", "the operator's key");
    PublishOptions options;
    options.source = root / "game";
    options.server = root / "server";
    options.workers = 2;
    ProgressDisplay quiet(stderr, ProgressDisplay::Mode::kQuiet);
    (void)Publish(options, quiet);
    c.arrange(root.Path());
    const TreeSnapshot server = Snapshot(root / "server");
    // Both sides of the link are recorded after arrange, because linkSub itself moves files from
    // one to the other.
    const TreeSnapshot elsewhere = Snapshot(root / "elsewhere");
    try {
      (void)Publish(options, quiet);
      ADD_FAILURE() << "not refused";
    } catch (const PublishError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_EQ(Snapshot(root / "server"), server);
    EXPECT_EQ(Snapshot(root / "elsewhere"), elsewhere);
  }
}

// Asks for a stop before the publish begins, with one new and one changed file waiting. The run
// must end in an error and leave no trace, and the same work must succeed once the request is
// withdrawn.
TEST_F(PublishTest, InterruptedPublishLeavesTheServerAsItWas) {
  WriteFile(source() / "a.txt", "a");
  Run();
  WriteFile(source() / "new dir/b.txt", "b");
  WriteFile(source() / "a.txt", "changed");
  TreeSnapshot before = Snapshot(server());
  // The request is set outside Run and stays set until it is cleared, so this publish meets it
  // from the start.
  SetStopRequested(true);
  try {
    Run();
    ADD_FAILURE() << "not interrupted";
  } catch (const PublishError& error) {
    EXPECT_STREQ(error.what(), "interrupted");
  }
  // Cleared before the next Run, which would otherwise end as interrupted too, as would later
  // tests in the same process.
  SetStopRequested(false);
  EXPECT_EQ(Snapshot(server()), before);
  Run();
  ExpectServerMatchesSource();
}

TEST_F(PublishTest, SecondPublishToTheSameServerIsRefusedWhileOneRuns) {
  WriteFile(source() / "a.txt", "a");
  // This object plays the other publish: it holds the server's staging folder until the end of the
  // test, so the Run below meets a folder in use.
  ServerStaging running(server());
  std::string staged = running.Stage("x.bz2");
  WriteFile(staged, "being written");
  try {
    Run();
    ADD_FAILURE() << "not refused";
  } catch (const PublishError& error) {
    EXPECT_NE(std::string(error.what()).find("another publish"), std::string::npos);
  }
  // The refused run must not clear the staging folder, as it would for a leftover, since the file
  // in it belongs to the publish that is still running.
  EXPECT_EQ(ReadFile(staged), "being written");
}

TEST_F(PublishTest, ClearsWhatAnInterruptedPublishLeft) {
  WriteFile(source() / "a.txt", "a");
  // Here no object holds the staging folder, so the file is what a publish that has ended left
  // behind, and it must not stop the next one.
  WriteFile(server() / ".publish-staging/7.tmp", "half a stream");
  Run();
  // This also checks that the staging folder, and the leftover with it, is gone.
  ExpectServerMatchesSource();
}

}  // namespace
}  // namespace publisher
