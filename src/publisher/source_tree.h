#pragma once
// The files of a source folder as the manifest will list them. Links to files are followed
// (the player gets the content); links to folders, other special files and anything that
// cannot be read are reported as problems instead of being skipped in silence. Empty folders
// are not listed: the manifest has no form for them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace publisher {

struct SourceFile {
  std::string relative;        // "/" separated, below the source folder
  std::int64_t size = 0;       // bytes, as the scan saw them
  std::uint64_t modified = 0;  // last content change, as a FILETIME
};

struct SourceTree {
  std::vector<SourceFile> files;      // in byte order of `relative`
  std::vector<std::string> problems;  // "<path>: <what is wrong>", one per refused entry
};

[[nodiscard]] SourceTree ScanSourceTree(const std::filesystem::path& root);

}  // namespace publisher
