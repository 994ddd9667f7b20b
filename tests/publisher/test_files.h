#pragma once
// File helpers of the publisher's tests, beside the shared ones of test_support: file times,
// every stream of a concatenation decompressed, and a snapshot of a folder tree that tells
// whether anything in it changed.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "test_support.h"

namespace publisher_test {

using testing_support::Bzip2;
using testing_support::Md5Hex;
using testing_support::RandomBytes;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// Sets the file's modification time (seconds since 1970).
void SetModified(const std::filesystem::path& path, std::int64_t unixSeconds);

// Every bzip2 stream of `data` in turn, concatenated; throws std::runtime_error on bad or
// truncated data.
[[nodiscard]] std::string BunzipAll(const std::string& data);

// What a folder tree holds: relative path -> content (folders as "<dir>"), plus the inode and
// modification time of each file, so that a rewrite with equal bytes also shows.
struct TreeEntry {
  std::string content;
  ino_t inode = 0;
  std::int64_t modifiedNs = 0;
  bool operator==(const TreeEntry&) const = default;
};
using TreeSnapshot = std::map<std::string, TreeEntry>;
[[nodiscard]] TreeSnapshot Snapshot(const std::filesystem::path& root);

}  // namespace publisher_test
