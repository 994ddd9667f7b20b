/*
 * Proves that the chunk indexes in a published folder fit the files they describe. CheckIndexes
 * reads files.xml and hands each entry that names an index to CheckEntry, which compares digest,
 * format, length and stream size before the costly part: decoding each chunk from its own bit
 * offset. An entry's check ends at its first problem, which DescribeEntryCheck puts into words,
 * and the next entry follows. A folder or manifest that cannot be read, or an MD5 failure, throws
 * PublishError and ends the whole check.
 */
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
  // Blocks need not start on a byte. For firstBit 100, reading starts at byte 12 and the decoder
  // is told to skip 4 bits.
  engine::BlockRunDecoder decoder(
      static_cast<unsigned>(firstBit % 8),
      endBit == engine::kToEndMarker ? engine::kToEndMarker : endBit - firstBit, level);
  std::string out;
  // Answers false once more than kMaxChunk bytes are held. The data is appended before the test,
  // so the last call can go past the limit.
  const engine::BlockRunDecoder::Sink sink = [&](const char* data, std::size_t size) {
    out.append(data, size);
    return out.size() <= engine::kMaxChunk;
  };
  // Rounds up to take in the byte that holds the last bits: an end at bit 205 gives 26, so byte 25
  // is the last one read. That byte is read again for the next chunk, which starts inside it. The
  // last chunk has no successor and reads to the end of the stream.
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

// A problem that needs no more than where it lies in the index.
EntryCheck Problem(IndexProblem problem, std::size_t offset = 0) {
  return {problem, offset, engine::ChunkIndexStatus::kOk, 0};
}

// What is wrong with one entry's index, and where; `chunks` counts the chunks proved.
EntryCheck CheckEntry(const platform::Folder& server, const PublishedEntry& entry,
                      std::int64_t& chunks) {
  const std::string base = platform::LocalPath(entry.path) + ".bz2";
  // The size limit follows from the file's length in the manifest, so an oversized file is turned
  // down by its size.
  const ServerFileRead read = ReadServerFile(server, base + std::string(engine::kChunkIndexSuffix),
                                             engine::MaxChunkIndexBytes(entry.length));
  switch (read.result) {
    case ServerFileRead::Result::kRead:
      break;
    case ServerFileRead::Result::kMissing:
      return Problem(IndexProblem::kMissing);
    case ServerFileRead::Result::kNotRegular:
      return Problem(IndexProblem::kNotRegular);
    case ServerFileRead::Result::kTooLarge:
      return Problem(IndexProblem::kTooLarge);
    case ServerFileRead::Result::kFailed:
      return {IndexProblem::kUnreadable, 0, engine::ChunkIndexStatus::kOk, read.error};
  }
  const std::string& bytes = read.bytes;
  // Compared before parsing, so a format problem found below lies in the very index that the
  // manifest names, not in a file that took its place.
  if (engine::Sha256Hex(engine::Sha256Of(bytes)) != entry.chunks)
    return Problem(IndexProblem::kOtherDigest);
  const engine::ChunkIndexRead decoded = engine::ReadChunkIndex(bytes);
  if (!decoded) return {IndexProblem::kNotAnIndex, decoded.offset, decoded.status, 0};
  const engine::ChunkIndex& index = decoded.index;
  // Checked before any chunk is decoded, as an updater checks it before it patches.
  std::uint64_t length = 0;
  // Summed in 64 bits, as the lengths of many chunks can pass what 32 bits hold. The comparison is
  // left out when the manifest gives no length.
  for (const engine::IndexedChunk& chunk : index.chunks) length += chunk.length;
  if (entry.length && length != static_cast<std::uint64_t>(*entry.length))
    return Problem(IndexProblem::kOtherLength);
  platform::OsFile stream;
  if (const int error = OpenServerFile(server, base, stream); error != 0)
    return Problem(error == platform::kNotRegularFileError ? IndexProblem::kStreamNotRegular
                                                           : IndexProblem::kStreamUnreadable);
  // A length that cannot be had counts as 0 and so shows up as a stream of another size.
  const std::uint64_t streamSize = stream.RegularLength().value_or(0);
  if (streamSize != static_cast<std::uint64_t>(entry.size))
    return Problem(IndexProblem::kStreamOtherSize);
  // Runs over the decoded chunks in order. Each chunk can agree with the index while the index as
  // a whole describes another file, and this digest is what tells them apart.
  engine::Md5 md5;
  if (!md5.Init()) throw PublishError("MD5 cannot be computed");
  // The decoder takes the level as the character in a bzip2 header, so 9 becomes '9'.
  const char level = static_cast<char>('0' + index.blockSizeDigit);
  for (std::size_t i = 0; i < index.chunks.size(); ++i) {
    const engine::IndexedChunk& chunk = index.chunks[i];
    // A chunk ends where the next one starts; the last one has no such offset and gets UINT64_MAX
    // instead.
    const std::uint64_t endBit =
        i + 1 < index.chunks.size() ? index.chunks[i + 1].bitOffset : UINT64_MAX;
    // For a stream of 1,000 bytes, bit 7,999 is the last that passes; bit 8,000 falls in byte
    // 1,000, just past the end.
    if (chunk.bitOffset / 8 >= streamSize)
      return Problem(IndexProblem::kChunkBeyondStream, engine::ChunkEntryOffset(i));
    const std::optional<std::string> data =
        DecodeChunk(stream, streamSize, chunk.bitOffset, endBit, level);
    if (!data) return Problem(IndexProblem::kChunkDoesNotDecode, engine::ChunkEntryOffset(i));
    if (data->size() != chunk.length || engine::Sha256Of(*data) != chunk.sha256)
      return Problem(IndexProblem::kChunkOtherBytes, engine::ChunkEntryOffset(i));
    if (!md5.Update(data->data(), data->size())) throw PublishError("MD5 cannot be computed");
    // Reached once the chunk's size and SHA-256 agree, so the chunks proved before a bad one still
    // count in the total.
    ++chunks;
  }
  engine::Md5Digest digest;
  if (!md5.Final(digest)) throw PublishError("MD5 cannot be computed");
  if (engine::DigestHex(digest) != entry.hash) return Problem(IndexProblem::kOtherFile);
  return {};
}

}  // namespace

std::string DescribeEntryCheck(const EntryCheck& check) {
  // Turns the offset that CheckEntry stored back into a chunk number. It is worked out for every
  // problem, but only the three texts about a single chunk use it; an offset that belongs to no
  // entry gives chunk 0.
  const std::string chunk =
      "chunk " + std::to_string(engine::ChunkAtIndexOffset(check.offset).value_or(0));
  switch (check.problem) {
    case IndexProblem::kNone:
      return "sound";
    case IndexProblem::kMissing:
      return "missing";
    case IndexProblem::kNotRegular:
      return "not a regular file (a link, a folder, a FIFO or a device)";
    case IndexProblem::kTooLarge:
      return "larger than any index of its file";
    case IndexProblem::kUnreadable:
      return "cannot be read: " + platform::ErrorText(check.error);
    case IndexProblem::kOtherDigest:
      return "not the index the manifest names (another digest)";
    case IndexProblem::kNotAnIndex:
      return std::string("not a chunk index of this version: ") +
             engine::ChunkIndexStatusText(check.format) + " at byte " +
             std::to_string(check.offset);
    case IndexProblem::kOtherLength:
      return "its chunks make a file of another length";
    case IndexProblem::kStreamNotRegular:
      return "its .bz2 is not a regular file (a link, a folder, a FIFO or a device)";
    case IndexProblem::kStreamUnreadable:
      return "its .bz2 cannot be read";
    case IndexProblem::kStreamOtherSize:
      return "its .bz2 is not the size the manifest names";
    case IndexProblem::kChunkBeyondStream:
      return chunk + " starts beyond the .bz2";
    case IndexProblem::kChunkDoesNotDecode:
      return chunk + " does not decode from its offset";
    case IndexProblem::kChunkOtherBytes:
      return chunk + " decodes to other bytes than the index lists";
    case IndexProblem::kOtherFile:
      return "its chunks make another file";
  }
  // Reached only by a value that none of the cases above lists.
  return "an unknown problem";
}

IndexCheck CheckIndexes(const std::string& server, const CheckProgress& progress) {
  platform::Folder folder;
  if (const int error = folder.Open(server); error != 0)
    throw PublishError("cannot open " + server + ": " + platform::ErrorText(error));
  const std::string manifest = server + "/files.xml";
  const ServerFileRead xml = ReadServerFile(folder, "files.xml", engine::kMaxManifestBytes);
  // Whatever is wrong with the manifest ends the check with an exception, since without its
  // entries there is nothing to compare against.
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
    // Skipped entries are neither counted in `files` nor reported to `progress`.
    if (entry.chunks.empty() || !entry.contained) continue;
    if (progress) progress(entry.path);
    ++check.files;
    // The chunk count is passed by reference and adds up over all entries, those with a problem
    // included.
    const EntryCheck checked = CheckEntry(folder, entry, check.chunks);
    if (!checked)
      check.problems.push_back(platform::LocalPath(entry.path) +
                               ".bz2.chunks: " + DescribeEntryCheck(checked));
  }
  return check;
}

}  // namespace publisher
