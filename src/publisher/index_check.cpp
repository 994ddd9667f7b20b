#include "publisher/index_check.h"

#include <optional>

#include "engine/block_run.h"
#include "engine/chunk_index.h"
#include "engine/content_chunks.h"
#include "engine/manifest.h"
#include "engine/md5.h"
#include "engine/sha256.h"
#include "platform/file_system.h"
#include "publisher/publish_error.h"
#include "publisher/published_manifest.h"
#include "publisher/server_file.h"

namespace publisher {
namespace {

constexpr std::size_t kReadBytes = std::size_t{1} << 20;

// The chunk's bytes, decoded from its blocks alone; nothing when they do not decode.
std::optional<std::string> DecodeChunk(platform::OsFile& stream, std::uint64_t streamSize,
                                       std::uint64_t firstBit, std::uint64_t endBit, char level) {
  engine::BlockRunDecoder decoder(
      static_cast<unsigned>(firstBit % 8),
      endBit == engine::kToEndMarker ? engine::kToEndMarker : endBit - firstBit, level);
  std::string out;
  const engine::BlockRunDecoder::Sink sink = [&](const char* data, std::size_t size) {
    out.append(data, size);
    return out.size() <= engine::kMaxChunk;
  };
  const std::uint64_t end = endBit == UINT64_MAX ? streamSize : (endBit + 7) / 8;
  std::string buffer;
  for (std::uint64_t at = firstBit / 8; at < end;) {
    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadBytes, end - at)));
    if (stream.ReadAt(at, buffer.data(), buffer.size()) != 0 || !decoder.Feed(buffer, sink))
      return std::nullopt;
    at += buffer.size();
  }
  if (!decoder.Finish(sink)) return std::nullopt;
  return out;
}

// The problem with one entry's index, or "".
std::string CheckEntry(const platform::Folder& server, const PublishedEntry& entry,
                       std::int64_t& chunks) {
  const std::string base = platform::LocalPath(entry.path) + ".bz2";
  const ServerFileRead read = ReadServerFile(server, base + std::string(engine::kChunkIndexSuffix),
                                             engine::MaxChunkIndexBytes(entry.length));
  switch (read.result) {
    case ServerFileRead::Result::kRead:
      break;
    case ServerFileRead::Result::kMissing:
      return "missing";
    case ServerFileRead::Result::kNotRegular:
      return "not a regular file (a link, a folder, a FIFO or a device)";
    case ServerFileRead::Result::kTooLarge:
      return "larger than any index of its file";
    case ServerFileRead::Result::kFailed:
      return "cannot be read: " + platform::ErrorText(read.error);
  }
  const std::string& bytes = read.bytes;
  if (engine::Sha256Hex(engine::Sha256Of(bytes)) != entry.chunks)
    return "not the index the manifest names (another digest)";
  const std::optional<engine::ChunkIndex> index = engine::DecodeChunkIndex(bytes);
  if (!index) return "not a chunk index of this version";
  platform::OsFile stream;
  if (const int error = OpenServerFile(server, base, stream); error != 0)
    return error == platform::kNotRegularFileError
               ? "its .bz2 is not a regular file (a link, a folder, a FIFO or a device)"
               : "its .bz2 cannot be read";
  const std::uint64_t streamSize = stream.RegularLength().value_or(0);
  if (streamSize != static_cast<std::uint64_t>(entry.size))
    return "its .bz2 is not the size the manifest names";
  engine::Md5 md5;
  if (!md5.Init()) throw PublishError("MD5 cannot be computed");
  std::uint64_t length = 0;
  const char level = static_cast<char>('0' + index->blockSizeDigit);
  for (std::size_t i = 0; i < index->chunks.size(); ++i) {
    const engine::IndexedChunk& chunk = index->chunks[i];
    const std::uint64_t endBit =
        i + 1 < index->chunks.size() ? index->chunks[i + 1].bitOffset : UINT64_MAX;
    if (chunk.bitOffset / 8 >= streamSize)
      return "chunk " + std::to_string(i) + " starts beyond the .bz2";
    const std::optional<std::string> data =
        DecodeChunk(stream, streamSize, chunk.bitOffset, endBit, level);
    if (!data) return "chunk " + std::to_string(i) + " does not decode from its offset";
    if (data->size() != chunk.length || engine::Sha256Of(*data) != chunk.sha256)
      return "chunk " + std::to_string(i) + " decodes to other bytes than the index lists";
    if (!md5.Update(data->data(), data->size())) throw PublishError("MD5 cannot be computed");
    length += data->size();
    ++chunks;
  }
  engine::Md5Digest digest;
  if (!md5.Final(digest)) throw PublishError("MD5 cannot be computed");
  if (engine::DigestHex(digest) != entry.hash) return "its chunks make another file";
  if (entry.length && length != static_cast<std::uint64_t>(*entry.length))
    return "its chunks make a file of another length";
  return "";
}

}  // namespace

IndexCheck CheckIndexes(const std::string& server, const CheckProgress& progress) {
  platform::Folder folder;
  if (const int error = folder.Open(server); error != 0)
    throw PublishError("cannot open " + server + ": " + platform::ErrorText(error));
  const std::string manifest = server + "/files.xml";
  const ServerFileRead xml = ReadServerFile(folder, "files.xml", engine::kMaxManifestBytes);
  switch (xml.result) {
    case ServerFileRead::Result::kRead:
      break;
    case ServerFileRead::Result::kNotRegular:
      throw PublishError(NotRegularFileText(manifest));
    case ServerFileRead::Result::kTooLarge:
      throw PublishError(manifest + " is larger than " +
                         std::to_string(engine::kMaxManifestBytes >> 20) +
                         " MB, more than any updater reads");
    case ServerFileRead::Result::kMissing:
    case ServerFileRead::Result::kFailed:
      throw PublishError("cannot read " + manifest + ": " + platform::ErrorText(xml.error));
  }
  const ManifestReadResult read = ReadManifestXml(xml.bytes);
  if (!read.ok) throw PublishError(server + "/files.xml: " + read.error);
  IndexCheck check;
  for (const PublishedEntry& entry : read.manifest.entries) {
    if (entry.chunks.empty() || !entry.contained) continue;
    if (progress) progress(entry.path);
    ++check.files;
    const std::string problem = CheckEntry(folder, entry, check.chunks);
    if (!problem.empty())
      check.problems.push_back(platform::LocalPath(entry.path) + ".bz2.chunks: " + problem);
  }
  return check;
}

}  // namespace publisher
