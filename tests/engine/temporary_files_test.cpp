#include "engine/temporary_files.h"

#include <gtest/gtest.h>

#include "engine/resume_journal.h"
#include "platform/file_system.h"
#include "test_support.h"

namespace engine {
namespace {

TEST(TemporaryFiles, OnlyNamesOfTheUpdatersOwnFormAreTemporary) {
  struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {".game.bin.0123456789ab.partial", true},
      {"..hidden.fedcba987654.partial", true},  // the temporary of ".hidden"
      {".x.000000000000.partial", true},
      {".game.bin.partial", false},                   // the earlier fixed form
      {".game.bin.0123456789AB.partial", false},      // capital digits
      {".game.bin.0123456789a.partial", false},       // eleven digits
      {".game.bin.0123456789abc.partial", false},     // thirteen digits
      {".game.bin.0123456789ag.partial", false},      // not a hex digit
      {".game.bin-0123456789ab.partial", false},      // no "." before the digits
      {"game.bin.0123456789ab.partial", false},       // not hidden
      {"..0123456789ab.partial", false},              // no name before the digits
      {".game.bin.0123456789ab.partial.txt", false},  // another suffix
      {".game.bin.0123456789ab.Partial", false},
      {".settings", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsTemporaryName(c.name), c.temporary) << '"' << c.name << '"';
}

TEST(TemporaryFiles, EveryTemporaryOfATargetIsANewSiblingOfTheForm) {
  const std::string first = TemporaryNameFor("game.bin");
  const std::string second = TemporaryNameFor("game.bin");
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    EXPECT_EQ(name.rfind(".game.bin.", 0), 0u) << name;
    EXPECT_TRUE(IsTemporaryName(name)) << name;
  }
}

TEST(TemporaryFiles, ATargetWithALongNameGetsATemporaryThatFitsAFolderEntry) {
  // 125 two-byte characters: 250 bytes, a valid name whose full temporary would not be.
  std::string name;
  for (int i = 0; i < 125; ++i) name += "\xC3\xA9";
  testing_support::ScratchDir dir;
  platform::Folder folder;
  ASSERT_EQ(folder.Open(dir.Path()), 0);
  platform::OsFile file;
  std::string entry;
  ASSERT_EQ(CreateTemporaryFor(folder, name, file, entry), 0);
  EXPECT_EQ(entry.size(), 254u);  // cut before a whole character, not inside one
  EXPECT_EQ(entry.rfind("." + name.substr(0, 232) + ".", 0), 0u);
  EXPECT_TRUE(IsTemporaryName(entry));
  EXPECT_TRUE(testing_support::Exists(dir / entry));
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A run starts by removing what interrupted runs left, except a big file's output that its
// journal ties to the file's entry in this publication: the download takes that up.
TEST(TemporaryFiles, LeftOutputStaysOnlyWhereAnIntactJournalTiesItToItsEntry) {
  testing_support::ScratchDir dir;
  const File entry(false, false, u"big.pak", "0123456789abcdef0123456789abcdef", 20'000'000, 1);
  DownloadPoint point{entry.hash, entry.size, {8000, 1000, 77, '9'}, {}};
  DownloadPoint otherPublication = point;
  otherPublication.entrySize += 1;
  const std::string kept = ".big.pak.aaaaaaaaaaaa.partial";
  const std::string keptJournal = ".big.pak.aaaaaaaaaaaa.journal";
  const struct {
    std::string name;
    std::string content;
    bool stays;
  } files[] = {
      {"big.pak", "old", true},
      {kept, std::string(1000, 'x'), true},
      {keptJournal, EncodeJournal(point), true},
      // Written by a run killed before its rename: the journal before it counts.
      {TemporaryNameFor(keptJournal), EncodeJournal(point).substr(0, 40), false},
      {".big.pak.bbbbbbbbbbbb.partial", std::string(1000, 'x'), false},
      {".big.pak.bbbbbbbbbbbb.journal", EncodeJournal(otherPublication), false},
      {".big.pak.cccccccccccc.partial", std::string(1000, 'x'), false},  // no journal
      {".big.pak.dddddddddddd.journal", EncodeJournal(point), false},    // no output
      {".big.pak.eeeeeeeeeeee.partial", std::string(999, 'x'), false},   // shorter than vouched
      {".big.pak.eeeeeeeeeeee.journal", EncodeJournal(point), false},
      {".big.pak.ffffffffffff.partial", std::string(1000, 'x'), false},
      {".big.pak.ffffffffffff.journal", EncodeJournal(point).substr(1), false},
      {".small.bin.111111111111.partial", std::string(1000, 'x'), false},  // another file's name
      {".small.bin.111111111111.journal", EncodeJournal(point), false},
      {"notes.txt", "the player's", true},
  };
  for (const auto& file : files) testing_support::WriteFile(dir / file.name, file.content);
  platform::Folder folder;
  ASSERT_EQ(folder.Open(dir.Path()), 0);
  const File small(false, false, u"small.bin", "00000000000000000000000000000000", 10, 1);
  const std::vector<KeptOutputNames> left = RemoveStaleTemporaries(folder, {entry, small});
  for (const auto& file : files)
    EXPECT_EQ(testing_support::Exists(dir / file.name), file.stays) << file.name;
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].path, entry.path);
  EXPECT_EQ(left[0].folder, "");
  EXPECT_EQ(left[0].temporary, kept);
  EXPECT_EQ(left[0].journal, keptJournal);
}

// Each kind reads back as itself, never as the other, and only whole.
TEST(TemporaryFiles, AJournalRecordReadsBackOnlyWholeAndAsItsOwnKind) {
  const DownloadPoint download{
      {1, 2, 3}, 9'437'185, {123'456'789'012, 987'654'321, 0xDEADBEEF, '1'}, {4}};
  const PatchPoint patch{{1, 2, 3}, 9'437'185, 123'456'789'012, 987'654'321, '1', {4}};
  for (const JournalRecord& point : {JournalRecord(download), JournalRecord(patch)}) {
    SCOPED_TRACE(point.index() == 0 ? "download" : "patch");
    const std::string record =
        std::visit([](const auto& kind) { return EncodeJournal(kind); }, point);
    ASSERT_EQ(record.size(), kResumeJournalSize);
    EXPECT_EQ(DecodeJournal(record), point);
    for (std::size_t length = 0; length < record.size(); length += 7)
      EXPECT_FALSE(DecodeJournal(record.substr(0, length))) << length;
    for (std::size_t at = 0; at < record.size(); ++at) {
      std::string flipped = record;
      flipped[at] ^= 0x10;
      EXPECT_FALSE(DecodeJournal(flipped)) << at;
    }
    EXPECT_FALSE(DecodeJournal(record + "x"));
  }
}

}  // namespace
}  // namespace engine
