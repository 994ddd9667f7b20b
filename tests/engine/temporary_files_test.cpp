#include "engine/temporary_files.h"

#include <gtest/gtest.h>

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
