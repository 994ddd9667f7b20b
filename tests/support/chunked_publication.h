#pragma once
// A big file published as the publisher publishes it: one bzip2 stream whose every chunk starts
// a block, and the chunk index beside it.
#include <string>

#include "update_server.h"

namespace testing_support {

struct ChunkedPublication {
  std::string stream;
  std::string index;
};

[[nodiscard]] ChunkedPublication PublishChunked(const std::string& content);

// The file with its chunked stream and index, for UpdateServer::Publish.
[[nodiscard]] PublishedFile ChunkedFile(std::string path, std::string content);

}  // namespace testing_support
