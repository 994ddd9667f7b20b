#pragma once
// One manifest entry as it travels through the whole update engine, and the order in which
// entries are held.
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/manifest_format.h"
#include "engine/sha256.h"

namespace engine {

struct File {
  // The entry's element is named "critical": always hashed, checked first.
  bool critical = false;
  // The entry carries an attribute "once": an existing file is never replaced.
  bool once = false;
  // Relative to the updater's folder, exactly as the manifest gives it ("\" or "/").
  std::u16string path;
  // MD5 of the content on disk (after decompression).
  Md5Digest hash{};
  // SHA-256 of the same content, when the manifest gives it: the file is then checked by it
  // alone, and its MD5 is not computed.
  std::optional<Sha256Digest> sha256;
  // Length of the compressed form; 0 marks an entry that needs no download.
  std::int64_t size = 0;
  // The manifest's 64-bit number; compared everywhere as the IEEE double of the same bits.
  std::int64_t timestamp = 0;
  // The file's own length on disk (after decompression), when the manifest gives it; nothing
  // when it does not (manifests written before the attribute existed).
  std::optional<std::int64_t> length;
  // SHA-256 of the chunk index beside the compressed form (chunk_index.h), when the manifest
  // names one: the file can then be patched from an older copy.
  std::optional<Sha256Digest> chunks;

  File() = default;
  // Builds an entry from a hash text whose first 32 characters are the digest in hexadecimal.
  // Throws platform::Exception "Invalid hash: <text>" when they are not.
  File(bool critical, bool once, std::u16string path, std::string_view hashText, std::int64_t size,
       std::int64_t timestamp);

  // The default entry closes every download list.
  [[nodiscard]] bool IsEnd() const { return path.empty() && size == 0; }
  bool operator==(const File&) const = default;
};

// Time stamps and the update mark are compared as doubles of the same eight bytes.
[[nodiscard]] inline double TimestampValue(std::int64_t bits) {
  return std::bit_cast<double>(bits);
}

// Sets `entry.hash` from exactly 32 hexadecimal digits (either case); otherwise throws
// platform::Exception "Invalid hash: <text>".
void ParseHashText(File& entry, std::string_view text);

// True when a's path comes before b's: locale-aware, ignoring case; an empty path first.
[[nodiscard]] bool FilePathLess(const File& a, const File& b);

}  // namespace engine
