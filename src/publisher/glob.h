#pragma once
// The --critical and --once patterns. A pattern without "/" is matched against the file name
// alone ("*.exe" finds bin/game.exe); a pattern with "/" against the whole path below the
// source folder. "*" and "?" stay within one folder name, "**" spans folders ("data/**/*.cfg"
// also matches data/a.cfg), "[abc]", "[a-z]" and "[!a-z]" match one character. Case matters.
// "\" in a pattern is taken as "/", so Windows-style patterns work.
#include <string_view>

namespace publisher {

[[nodiscard]] bool GlobMatch(std::string_view pattern, std::string_view relativePath);

}  // namespace publisher
