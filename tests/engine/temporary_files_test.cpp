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
  const std::string first = TemporaryPathFor("dir/sub/game.bin");
  const std::string second = TemporaryPathFor("dir/sub/game.bin");
  EXPECT_NE(first, second);
  for (const std::string& path : {first, second}) {
    EXPECT_EQ(path.rfind("dir/sub/.game.bin.", 0), 0u) << path;
    EXPECT_TRUE(IsTemporaryName(platform::ExtractFileName(path))) << path;
  }
}

TEST(TemporaryFiles, ATargetWithALongNameGetsATemporaryThatFitsAFolderEntry) {
  // 125 two-byte characters: 250 bytes, a valid name whose full temporary would not be.
  std::string name;
  for (int i = 0; i < 125; ++i) name += "\xC3\xA9";
  testing_support::ScratchDir dir;
  platform::OsFile file;
  std::string temporary;
  ASSERT_EQ(CreateTemporaryFor(dir / name, file, temporary), 0);
  const std::string entry = platform::ExtractFileName(temporary);
  EXPECT_EQ(entry.size(), 254u);  // cut before a whole character, not inside one
  EXPECT_EQ(entry.rfind("." + name.substr(0, 232) + ".", 0), 0u);
  EXPECT_TRUE(IsTemporaryName(entry));
  EXPECT_TRUE(testing_support::Exists(temporary));
}

}  // namespace
}  // namespace engine
