/*
 * Fills an entry's MD5 from hash text and orders entries by path. The constructor accepts text
 * that merely starts with a digest, ParseHashText only a bare digest; both throw with the whole
 * text.
 */
#include "engine/file_record.h"

#include "platform/exception.h"
#include "platform/locale_compare.h"

namespace engine {
namespace {

[[noreturn]] void ThrowInvalidHash(std::string_view text) {
  throw platform::Exception("Invalid hash: " + std::string(text));
}

}  // namespace

File::File(bool isCritical, bool isOnce, std::u16string entryPath, std::string_view hashText,
           std::int64_t entrySize, std::int64_t stamp)
    : critical(isCritical),
      once(isOnce),
      path(std::move(entryPath)),
      size(entrySize),
      timestamp(stamp) {
  std::optional<Md5Digest> digest = ParseDigestPrefix(hashText);
  if (!digest) ThrowInvalidHash(hashText);
  hash = *digest;
}

void ParseHashText(File& entry, std::string_view text) {
  std::optional<Md5Digest> digest = ParseDigestText(text);
  if (!digest) ThrowInvalidHash(text);
  // Reached only with a valid digest, so a throw leaves the entry's old hash in place.
  entry.hash = *digest;
}

bool FilePathLess(const File& a, const File& b) {
  // Two empty paths are equal, neither being less, as sorting requires.
  if (a.path.empty() || b.path.empty()) return a.path.empty() && !b.path.empty();
  return platform::CompareTextIgnoreCase(a.path, b.path) < 0;
}

}  // namespace engine
