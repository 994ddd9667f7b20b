#pragma once
// `publish check SERVER_DIR`: proves that the chunk indexes of a publication serve patches. For
// every entry that names an index: the index is the one the manifest names, and every chunk it
// lists decodes on its own from its bit offset in the ".bz2" to its length and SHA-256; the
// chunks together make the file the entry's MD5 names. The same reads an updater makes when it
// patches, done here once for every chunk.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace publisher {

struct IndexCheck {
  int files = 0;                      // entries with an index
  std::int64_t chunks = 0;            // chunks checked
  std::vector<std::string> problems;  // one line each: "PATH.bz2.chunks: what is wrong"
};

// Called with the entry's path before it is checked.
using CheckProgress = std::function<void(const std::string& path)>;

// Throws PublishError when the manifest cannot be read.
[[nodiscard]] IndexCheck CheckIndexes(const std::string& server, const CheckProgress& progress);

}  // namespace publisher
