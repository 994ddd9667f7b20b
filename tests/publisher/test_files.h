#pragma once
// Small file helpers for the publisher's tests: a temporary folder that removes itself, whole
// file reads and writes, bzip2 and MD5 through the real libraries, and a snapshot of a folder
// tree that tells whether anything in it changed.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace publisher_test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& relative) const {
    return path_ / relative;
  }

 private:
  std::filesystem::path path_;
};

// Creates the parent folders as needed.
void WriteFile(const std::filesystem::path& path, const std::string& content);
[[nodiscard]] std::string ReadFile(const std::filesystem::path& path);
// Sets the file's modification time (seconds since 1970).
void SetModified(const std::filesystem::path& path, std::int64_t unixSeconds);

// `count` bytes that do not compress, the same for the same seed.
[[nodiscard]] std::string RandomBytes(std::size_t count, unsigned seed);
[[nodiscard]] std::string Bzip2(const std::string& data);
// Every stream of `data` in turn, concatenated; throws std::runtime_error on bad data.
[[nodiscard]] std::string Bunzip2(const std::string& data);
[[nodiscard]] std::string Md5Hex(const std::string& data);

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
