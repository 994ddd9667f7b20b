#pragma once
// Reading the server's manifest "files.xml" into its entries and the updater's own entry.
#include <string_view>
#include <vector>

#include "engine/file_record.h"

namespace engine {

// Reads the manifest text. `entries` receives the file entries ordered by FilePathLess
// (equal paths keep the first entry); `self` the "self" entry or the default entry.
// Returns false after showing an "Error in XML file!" box: malformed XML, an element named
// "timestamp", an entry without a valid hash, of size 0 or less, or whose path leaves the
// folder. Throws platform::Exception for a self entry's invalid hash and
// platform::EConvertError for a time stamp that is not hexadecimal.
[[nodiscard]] bool ParseManifest(std::string_view buffer, std::vector<File>& entries, File& self);

// True when `path` names a file inside the updater's folder: not empty, not absolute, no
// drive letter or UNC name, no ".." component, no NUL.
[[nodiscard]] bool IsPathInsideFolder(std::u16string_view path);

// The time stamp attribute: hexadecimal digits without prefix, at most 64 bits.
// Throws platform::EConvertError "'0x<text>' is not a valid integer value".
[[nodiscard]] std::int64_t ParseTimestamp(std::string_view text);

}  // namespace engine
