/*
 * Pins down the byte format of a resource bundle and the way it travels at the end of a program
 * file. SampleBundle supplies the entries for several tests. BundleBytes strips the footer,
 * because ParseResourceBundle takes the bare bundle, while SplitProgramFile and FromFile work on
 * whole files and use the footer to find it. The damage tests overwrite bytes at fixed offsets, so
 * they depend on the layout that WritesTheDocumentedLayout spells out. The last test covers
 * replacing a file on disk.
 */
#include "platform/resource_bundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "byte_files.h"
#include "platform/program_resources.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::ResourceKey;
using platform::ResourceType;
using State = platform::BundleLocation::State;

// Five entries chosen for their edges: a string that is present but empty, an id above 32767, data
// of 300 bytes whose length needs a second byte, and a mixed-case name for the case-blind lookup.
// The split test expects exactly 5 entries, so a new one here changes that number.
platform::ResourceBundle SampleBundle() {
  platform::ResourceBundle bundle;
  bundle.Set({ResourceType::kString, ResourceKey::Id(4), {'H', 'i'}});
  bundle.Set({ResourceType::kString, ResourceKey::Id(5), {}});
  bundle.Set({ResourceType::kRawData, ResourceKey::Id(64832), {1, 2, 3}});
  bundle.Set({ResourceType::kRawData, ResourceKey::Name("CAMBRIA"), Bytes(300, 7)});
  bundle.Set({ResourceType::kRawData, ResourceKey::Name("TMainForm"), {9}});
  return bundle;
}

// The bundle bytes without the footer.
Bytes BundleBytes(const platform::ResourceBundle& bundle) {
  const Bytes bytes = platform::SerializeResourceBundle(bundle);
  return Bytes(bytes.begin(), bytes.end() - platform::kBundleFooterSize);
}

TEST(ResourceBundle, WritesTheDocumentedLayout) {
  platform::ResourceBundle bundle;
  bundle.Set({ResourceType::kString, ResourceKey::Id(4), {'H', 'i'}});
  // Version 1 at offset 0 and count 1 at 4, then the entry: type 6 at 8, id 4 at 10, the reserved
  // field at 14, data length 2 at 16 and the data at 20. The 16-byte footer is an eight-byte mark
  // followed by the bundle's length, 0x16 = 22, which leaves out the footer itself.
  const Bytes expected = {1,   0,   0,   0,   1,    0, 0, 0,   6,   0,   4,   0,   0,
                          0,   0,   0,   2,   0,    0, 0, 'H', 'i', 'V', 'T', 'R', 'L',
                          'R', 'S', 'R', 'C', 0x16, 0, 0, 0,   0,   0,   0,   0};
  EXPECT_EQ(platform::SerializeResourceBundle(bundle), expected);
}

TEST(ProgramResources, FindsRawDataByIdOrCaseBlindNameAndStringsById) {
  platform::ProgramResources resources(*platform::ParseResourceBundle(BundleBytes(SampleBundle())));
  EXPECT_EQ(resources.FindRawData(64832)->size(), 3u);
  EXPECT_EQ(resources.FindRawData("cambria")->size(), 300u);
  EXPECT_EQ(resources.FindRawData("TMAINFORM")->size(), 1u);
  EXPECT_FALSE(resources.FindRawData(1));
  // A prefix of CAMBRIA and an empty name find nothing: names are compared whole.
  EXPECT_FALSE(resources.FindRawData("CAMBRI"));
  EXPECT_FALSE(resources.FindRawData(""));
  EXPECT_EQ(resources.FindString(4), "Hi");
  EXPECT_EQ(resources.FindString(5), "");  // present but empty
  EXPECT_FALSE(resources.FindString(6));
  EXPECT_FALSE(resources.FindString(64832));  // raw data is no string
}

TEST(ResourceBundle, EveryTruncationIsDamage) {
  const Bytes good = BundleBytes(SampleBundle());
  // The whole bundle has to parse first; otherwise the refusals below would say nothing about the
  // cut.
  ASSERT_TRUE(platform::ParseResourceBundle(good));
  for (std::size_t size = 0; size < good.size(); ++size)
    EXPECT_FALSE(platform::ParseResourceBundle(std::span(good).first(size))) << size;
}

TEST(ResourceBundle, BrokenRulesAreDamage) {
  const Bytes good = BundleBytes(SampleBundle());
  // Starts from the good bytes each time, so a single broken rule explains the refusal. Offsets 0
  // and 4 lie in the bundle's header; 8, 14 and 16 lie in its first entry.
  auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    Bytes changed = good;
    std::copy(bytes.begin(), bytes.end(), changed.begin() + static_cast<long>(at));
    return changed;
  };
  Bytes trailing = good;
  trailing.push_back(0);
  platform::ResourceBundle duplicate;
  duplicate.Set({ResourceType::kRawData, ResourceKey::Name("A"), {}});
  Bytes twice = BundleBytes(duplicate);
  twice[4] = 2;
  twice.insert(twice.end(), twice.begin() + 8, twice.end());
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"version 2", with(0, {2})},
      {"count beyond the bytes", with(4, {0xff, 0xff, 0xff, 0x7f})},
      {"unknown type", with(8, {3})},
      {"reserved set", with(14, {1})},
      {"data length beyond the end", with(16, {0xff, 0xff, 0xff, 0xff})},
      {"bytes after the last entry", trailing},
      {"same key twice", twice},
  };
  for (const auto& [name, bytes] : cases)
    EXPECT_FALSE(platform::ParseResourceBundle(bytes)) << name;
}

TEST(ResourceBundle, WriterRefusesWhatTheReaderWouldRefuse) {
  // A space, a two-byte UTF-8 letter and a control character each make a name unwritable, as does
  // the length of 256 below.
  for (const char* name : {"with space", "caf\xc3\xa9", "x\x01"}) {
    platform::ResourceBundle bundle;
    bundle.Set({ResourceType::kRawData, ResourceKey::Name(name), {}});
    EXPECT_THROW((void)platform::SerializeResourceBundle(bundle), std::length_error) << name;
  }
  platform::ResourceBundle longName;
  longName.Set({ResourceType::kRawData, ResourceKey::Name(std::string(256, 'N')), {}});
  EXPECT_THROW((void)platform::SerializeResourceBundle(longName), std::length_error);
}

TEST(ProgramFile, SplitsJoinsAndTellsMissingFromDamaged) {
  const Bytes program = {0x7f, 'E', 'L', 'F', 1, 2, 3};
  const Bytes joined = platform::JoinProgramFile(program, SampleBundle());
  platform::ProgramFile split = platform::SplitProgramFile(joined);
  EXPECT_EQ(split.state, State::kFound);
  EXPECT_TRUE(std::ranges::equal(split.program, program));
  EXPECT_EQ(split.bundle.Entries().size(), 5u);

  // Without a footer the whole input is the program, and that is kNone, not damage.
  EXPECT_EQ(platform::SplitProgramFile(program).state, State::kNone);
  EXPECT_TRUE(std::ranges::equal(platform::SplitProgramFile(program).program, program));

  Bytes tooLong = joined;
  // The length fills the last eight bytes, low byte first, so this is its low byte.
  tooLong[tooLong.size() - 8] = 0xff;  // length beyond the file
  EXPECT_EQ(platform::SplitProgramFile(tooLong).state, State::kDamaged);
  Bytes broken = joined;
  broken[program.size()] = 9;  // version
  EXPECT_EQ(platform::SplitProgramFile(broken).state, State::kDamaged);
  // A damaged bundle is not cut off: the program is then the entire file, bundle bytes included.
  EXPECT_TRUE(std::ranges::equal(platform::SplitProgramFile(broken).program, broken));
}

TEST(ProgramResources, ReadsTheBundleOfAFileAndNothingFromOthers) {
  testing_support::ScratchDir folder;
  const Bytes program(5000, 0x90);
  const Bytes joined = platform::JoinProgramFile(program, SampleBundle());
  fixtures::WriteBytes(folder / "good", joined);
  EXPECT_EQ(platform::ProgramResources::FromFile(folder / "good").FindString(4), "Hi");

  Bytes damaged = joined;
  damaged[program.size() + 8] = 0x33;  // the first entry's type
  fixtures::WriteBytes(folder / "damaged", damaged);
  fixtures::WriteBytes(folder / "plain", program);
  fixtures::WriteBytes(folder / "tiny", {1, 2});
  // FromFile gives no reason: damage, no footer, fewer bytes than a footer, no file and, below, a
  // folder all end in an empty bundle.
  for (const char* name : {"damaged", "plain", "tiny", "missing"})
    EXPECT_TRUE(platform::ProgramResources::FromFile(folder / name).Bundle().Entries().empty())
        << name;
  EXPECT_TRUE(platform::ProgramResources::FromFile(folder.Path()).Bundle().Entries().empty());
}

TEST(ReplaceFileAtomically, KeepsTheModeAndLeavesNoTemporary) {
  testing_support::ScratchDir folder;
  const std::string path = folder / "program";
  fixtures::WriteBytes(path, {1, 2, 3});
#ifndef _WIN32  // Windows files have no mode
  // An uncommon mode, so that a default mode given to a new file would not pass for the old one.
  ASSERT_EQ(::chmod(path.c_str(), 0751), 0);
#endif
  ASSERT_EQ(platform::ReplaceFileAtomically(path, Bytes{4, 5}), 0);
  EXPECT_EQ(fixtures::ReadBytes(path), (Bytes{4, 5}));
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // st_mode also holds the file type; the mask leaves the permission bits.
  EXPECT_EQ(info.st_mode & 07777, 0751u);
#endif
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);

  // The target has to exist already, and the failed call must not create it.
  EXPECT_NE(platform::ReplaceFileAtomically(folder / "nothing-here", Bytes{1}), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "nothing-here"));
}

}  // namespace
