/*
 * Turns a chunk index into bytes and back, and judges whether it can belong to a given stream.
 * EncodeChunkIndex and ReadChunkIndex share one fixed layout and must change together; the writer
 * checks no values, the reader stops at the first field at fault and tells its offset.
 * DecodeChunkIndex is the same reading without the reason. IndexFitsStream comes after decoding,
 * because it needs the compressed size, which the index does not hold.
 */
#include "engine/chunk_index.h"

#include <algorithm>
#include <utility>

#include "engine/content_chunks.h"

namespace engine {
namespace {

constexpr std::string_view kMagic = "VCHK";
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kEntryBytes = 44;
// "BZh" and the level digit come before the first block.
constexpr std::uint64_t kStreamHeaderBits = 32;
// What every block holds whatever its data: its magic (48 bits), check sum (32), randomised
// flag (1), origin pointer (24), the map of the bytes it uses (16, and 16 for at least one
// group), the number of tables (3) and of selectors (15).
constexpr std::uint64_t kSmallestBlockBits = 48 + 32 + 1 + 24 + 16 + 16 + 3 + 15;
// The end-of-stream marker (48 bits) and the stream's check sum (32).
constexpr std::uint64_t kStreamEndBits = 48 + 32;

void PutLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Goes from the highest byte down: 02 01 gives 1, then 1 * 256 + 2 = 258. The cast to an unsigned
// byte matters where char is signed, since a byte such as 0xFF would otherwise set all the higher
// bits. The caller makes sure that `count` bytes lie at `at`.
std::uint64_t LittleEndian(std::string_view bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i)
    value = (value << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// Past this many bytes an answer is no index, whatever file it is for.
constexpr std::size_t kMaxIndexBytes = std::size_t{64} * 1024 * 1024;

}  // namespace

std::size_t MaxChunkIndexBytes(std::optional<std::int64_t> length) {
  if (!length || *length < 0) return kMaxIndexBytes;
  // For 10 MiB this is 160 smallest chunks and one more, as the last chunk may be shorter than
  // kMinChunk: 12 + 44 * 161 = 7,096 bytes. The sum is done in 64 bits, where no length can
  // overflow it.
  return static_cast<std::size_t>(std::min<std::uint64_t>(
      kMaxIndexBytes,
      kHeaderBytes + kEntryBytes * (static_cast<std::uint64_t>(*length) / kMinChunk + 1)));
}

std::string EncodeChunkIndex(const ChunkIndex& index) {
  std::string out(kMagic);
  out += static_cast<char>(kVersion);
  // Stored as a number, not as a character: level 9 is the byte 0x09.
  out += static_cast<char>(index.blockSizeDigit);
  PutLittleEndian(out, 0, 2);
  PutLittleEndian(out, index.chunks.size(), 4);
  for (const IndexedChunk& chunk : index.chunks) {
    PutLittleEndian(out, chunk.length, 4);
    PutLittleEndian(out, chunk.bitOffset, 8);
    out.append(chunk.sha256.begin(), chunk.sha256.end());
  }
  return out;
}

ChunkIndexRead ReadChunkIndex(std::string_view bytes) {
  ChunkIndexRead read;
  // The result keeps the entries read before the fault, so callers must look at the status before
  // they use the index.
  const auto refuse = [&read](ChunkIndexStatus status, std::size_t offset) {
    read.status = status;
    read.offset = offset;
    return read;
  };
  if (bytes.size() < kHeaderBytes || bytes.substr(0, 4) != kMagic)
    return refuse(ChunkIndexStatus::kNoMagic, 0);
  if (bytes[4] != kVersion) return refuse(ChunkIndexStatus::kOtherVersion, 4);
  ChunkIndex& index = read.index;
  index.blockSizeDigit = static_cast<std::uint8_t>(bytes[5]);
  if (index.blockSizeDigit < 1 || index.blockSizeDigit > 9)
    return refuse(ChunkIndexStatus::kBadBlockSize, 5);
  if (LittleEndian(bytes, 6, 2) != 0) return refuse(ChunkIndexStatus::kReservedNotZero, 6);
  // A count of 2 needs exactly 12 + 2 * 44 = 100 bytes. This check also lets the loop below read
  // whole entries without testing the size again.
  const std::uint64_t count = LittleEndian(bytes, 8, 4);
  // The count is checked against the bytes before anything is reserved for it.
  if ((bytes.size() - kHeaderBytes) % kEntryBytes != 0 ||
      (bytes.size() - kHeaderBytes) / kEntryBytes != count)
    return refuse(ChunkIndexStatus::kOtherCount, 8);
  index.chunks.reserve(count);
  std::uint64_t lastOffset = 0;
  for (std::size_t at = kHeaderBytes; at < bytes.size(); at += kEntryBytes) {
    IndexedChunk chunk;
    chunk.length = static_cast<std::uint32_t>(LittleEndian(bytes, at, 4));
    chunk.bitOffset = LittleEndian(bytes, at + 4, 8);
    if (chunk.length == 0 || chunk.length > kMaxChunk)
      return refuse(ChunkIndexStatus::kBadLength, at);
    // The first chunk may start right after the stream header, at bit 32; each later one must
    // start at least one bit after the chunk before it.
    const std::uint64_t lowest = index.chunks.empty() ? kStreamHeaderBits : lastOffset + 1;
    if (chunk.bitOffset < lowest) return refuse(ChunkIndexStatus::kOffsetNotRising, at + 4);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 12), 32, chunk.sha256.begin());
    lastOffset = chunk.bitOffset;
    index.chunks.push_back(chunk);
  }
  return read;
}

const char* ChunkIndexStatusText(ChunkIndexStatus status) {
  switch (status) {
    case ChunkIndexStatus::kOk:
      return "a chunk index";
    case ChunkIndexStatus::kNoMagic:
      return "no chunk index magic (\"VCHK\")";
    case ChunkIndexStatus::kOtherVersion:
      return "a chunk index of another version";
    case ChunkIndexStatus::kBadBlockSize:
      return "a block size outside 1 to 9";
    case ChunkIndexStatus::kReservedNotZero:
      return "reserved bytes that are not 0";
    case ChunkIndexStatus::kOtherCount:
      return "a chunk count that does not match its entries";
    case ChunkIndexStatus::kBadLength:
      return "a chunk length of 0 or over 1 MiB";
    case ChunkIndexStatus::kOffsetNotRising:
      return "chunk offsets that do not rise";
  }
  return "an unknown status";
}

std::size_t ChunkEntryOffset(std::size_t chunk) {
  return kHeaderBytes + chunk * kEntryBytes;
}

// The reverse of ChunkEntryOffset: bytes 100 to 143 all belong to chunk 2, and byte 144 begins
// chunk 3. The number of chunks is not known here, so an offset past the index's end still gives a
// number.
std::optional<std::size_t> ChunkAtIndexOffset(std::size_t offset) {
  if (offset < kHeaderBytes) return std::nullopt;
  return (offset - kHeaderBytes) / kEntryBytes;
}

std::optional<ChunkIndex> DecodeChunkIndex(std::string_view bytes) {
  ChunkIndexRead read = ReadChunkIndex(bytes);
  if (!read) return std::nullopt;
  return std::move(read.index);
}

bool IndexFitsStream(const ChunkIndex& index, std::uint64_t compressedSize) {
  if (compressedSize > UINT64_MAX / 8) return true;  // no stream is that long: no bound
  const std::uint64_t streamBits = compressedSize * 8;
  // Too short even for the end marker and check sum, so only an index without chunks fits.
  // Returning here also keeps the subtraction below from wrapping.
  if (streamBits < kStreamEndBits) return index.chunks.empty();
  // The latest place the marker can start: bzip2 pads its last byte, so the real one may lie up to
  // 7 bits earlier. For 1,000 bytes this is bit 8,000 - 80 = 7,920, and with at least 155 bits to
  // a block the last chunk must start at bit 7,765 or before.
  const std::uint64_t endMarker = streamBits - kStreamEndBits;
  for (std::size_t i = 0; i < index.chunks.size(); ++i) {
    const std::uint64_t start = index.chunks[i].bitOffset;
    const std::uint64_t next =
        i + 1 < index.chunks.size() ? index.chunks[i + 1].bitOffset : endMarker;
    // Offsets rise (DecodeChunkIndex); the last one may lie past the end marker.
    if (next < start || next - start < kSmallestBlockBits) return false;
  }
  return true;
}

}  // namespace engine
