#include "publisher/glob.h"

#include <gtest/gtest.h>

namespace publisher {
namespace {

TEST(GlobMatch, Table) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      // Without "/": the file name alone, in any folder.
      {"*.exe", "game.exe", true},
      {"*.exe", "bin/game.exe", true},
      {"*.exe", "bin/game.exe.bak", false},
      {"game", "bin/game", true},
      {"game", "game/other", false},
      {"*.cfg", "sub dir/Ünïcode/user.cfg", true},
      {"?.txt", "ü.txt", true},  // "?" is one character, not one byte
      {"?.txt", "ab.txt", false},
      {"[abc].dat", "b.dat", true},
      {"[!abc].dat", "b.dat", false},
      {"[a-c]*.dat", "c9.dat", true},
      {"[a-c]*.dat", "d9.dat", false},
      {"[unclosed", "[unclosed", true},
      {"GAME.EXE", "game.exe", false},  // case matters
      // With "/": the whole path.
      {"bin/*.exe", "bin/game.exe", true},
      {"bin/*.exe", "x/bin/game.exe", false},
      {"bin/*", "bin/sub/game.exe", false},  // "*" stays in one folder
      {"bin/**", "bin/sub/game.exe", true},
      {"data/**/*.cfg", "data/a.cfg", true},  // "**/" may match no folder
      {"data/**/*.cfg", "data/x/y/a.cfg", true},
      {"data/**/*.cfg", "other/a.cfg", false},
      {"**/user.cfg", "user.cfg", true},
      {"**/user.cfg", "a/b/user.cfg", true},
      {"sub dir\\a.txt", "sub dir/a.txt", true},  // Windows-style separators
      {"*", "", true},
      {"", "a", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GlobMatch(c.pattern, c.path), c.matches) << c.pattern << " vs " << c.path;
}

}  // namespace
}  // namespace publisher
