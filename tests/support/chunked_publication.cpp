/*
 * Cuts the content at the engine's chunk lengths, feeds the chunks in order to one compressor
 * whose output is gathered in memory, and encodes the chunk index from what its Finish returns.
 */
#include "chunked_publication.h"

#include "engine/chunk_index.h"
#include "engine/content_chunks.h"
#include "publisher/chunked_bzip2.h"

namespace testing_support {

ChunkedPublication PublishChunked(const std::string& content) {
  ChunkedPublication published;
  publisher::ChunkedBzip2 compressor(
      [&](const std::uint8_t* data, std::size_t size) {
        published.stream.append(reinterpret_cast<const char*>(data), size);
      },
      0);
  std::size_t at = 0;
  for (std::size_t length : engine::ChunkLengths(content)) {
    compressor.AddChunk(reinterpret_cast<const std::uint8_t*>(content.data()) + at, length);
    at += length;
  }
  published.index = engine::EncodeChunkIndex(compressor.Finish());
  return published;
}

PublishedFile ChunkedFile(std::string path, std::string content) {
  // Compression must come before the next line, which moves the content away.
  ChunkedPublication published = PublishChunked(content);
  PublishedFile file{std::move(path), std::move(content)};
  file.stream = std::move(published.stream);
  file.index = std::move(published.index);
  return file;
}

}  // namespace testing_support
