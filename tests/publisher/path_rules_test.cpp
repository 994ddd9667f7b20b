/*
 * Checks which relative paths may be published and how a path is spelled in two places. The first
 * table pairs a path with a part of the expected refusal, where an empty part means that
 * PathRefusal must return an empty string. The second does the same as yes or no for the updater's
 * own path, which has to meet stricter rules. The last test fixes the manifest's form of a path
 * and the printable form used in messages.
 */
#include "publisher/path_rules.h"

#include <gtest/gtest.h>

namespace publisher {
namespace {

// A path of exactly `length` bytes made of folders of 100 characters.
std::string PathOfLength(std::size_t length) {
  // The bytes at index 100, 201 and so on become slashes, so no name passes 100 bytes and the
  // total length alone is tested. With 4094 bytes the last index is 4093, and 4093 % 101 is 53, so
  // the path ends in a 'p' and not in a slash that would be refused for another reason.
  std::string path;
  while (path.size() < length) path += (path.size() % 101 == 100) ? '/' : 'p';
  return path;
}

TEST(PathRefusal, AcceptsWhatTheManifestCarriesAndNamesWhatItCannot) {
  const std::string longName(252, 'n');  // 252 + ".bz2" is 256 bytes
  struct Case {
    std::string path;
    std::string refusal;  // a part of the reason; empty: accepted
  } cases[] = {
      {"game.exe", ""},
      {"sub dir/Ünïcode ñame/文件.dat", ""},
      {"a/b/c'quote&amp<tag>.txt", ""},  // XML escaping handles these
      {std::string(251, 'n'), ""},
      {"x/" + longName, "name too long"},
      {PathOfLength(4094), ""},
      {PathOfLength(4095), "longer than 4094"},
      {"say \"hi\".txt", "double quote"},
      {"star*.txt", "\"*\""},
      {"back\\slash.txt", "\"\\\""},
      {"c:/boot.ini", "\":\""},
      {"sub/a:b.txt", "\":\""},
      {"line\nbreak", "control character"},
      {"tab\there", "control character"},
      {"del\x7F", "control character"},
      {"bad\xC3(utf8", "UTF-8"},
      {"overlong\xC0\xAF", "UTF-8"},
      {"", "empty"},
      // What the updater refuses as a manifest path (also refused when reading a manifest).
      {"a/./b", "not a plain path"},
      {"a//b", "not a plain path"},
      {"trailing/", "not a plain path"},
      {"/etc/passwd", "not a plain path"},
      {"../up", "not a plain path"},
  };
  for (const Case& c : cases) {
    std::string why = PathRefusal(c.path);
    if (c.refusal.empty())
      EXPECT_EQ(why, "") << DisplayPath(c.path);
    else
      EXPECT_NE(why.find(c.refusal), std::string::npos)
          << DisplayPath(c.path) << " gave \"" << why << "\"";
  }
}

TEST(SelfPathRefusal, AllowsOnlyNamesThatAreSafeInAShellScript) {
  struct Case {
    std::string path;
    bool accepted;
  } cases[] = {
      {"updater", true},      {"bin/updater-1.2_x86+64", true},
      {"my updater", false},  {"up%PATH%dater", false},
      {"up$(rm -rf)", false}, {"up`x`", false},
      {"up\"date\"r", false}, {"updäter", false},
      {"up;date", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SelfPathRefusal(c.path).empty(), c.accepted) << c.path;
}

TEST(ManifestPath, UsesBackslashSeparators) {
  EXPECT_EQ(ManifestPath("a/b c/d.txt"), "a\\b c\\d.txt");
  EXPECT_EQ(DisplayPath("a\nb\x01"), "a\\x0Ab\\x01");
}

}  // namespace
}  // namespace publisher
