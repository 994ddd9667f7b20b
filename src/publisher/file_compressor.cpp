/*
 * Reads a source file once, feeding the same bytes to two digests and, when compressing, to bzip2.
 * Each read first looks at the shared stopRequested flag, so a stop takes effect between blocks.
 * CompressFile decides by the first block: enough bytes send it through a ChunkCutter into
 * ChunkedBzip2, fewer into a single bzip2 stream, and both paths share the same read and write
 * helpers. File errors leave as a PublishError with the path, while failures of the digest and
 * bzip2 libraries go through PLATFORM_CHECK.
 */
#include "publisher/file_compressor.h"

#include <bzlib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/chunk_index.h"
#include "engine/content_chunks.h"
#include "engine/md5.h"
#include "engine/sha256.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "publisher/chunked_bzip2.h"
#include "publisher/publish_error.h"

namespace publisher {
namespace {

constexpr std::size_t kBlockSize = 1 << 20;
// Blocks read between two moves of the bytes a chunked stream holds back.
constexpr std::size_t kCutterBytes = 3 * kBlockSize;

// A signal handler may set this, which needs an atomic without a hidden lock; the assertion below
// stops the build where there is none. Relaxed order is enough, as no other data is handed over
// with the flag.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
constexpr int kBzipBlockSize100k = 9;

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
  throw PublishError(std::string(what) + " " + path + ": " + platform::ErrorText(error));
}

platform::OsFile OpenSource(const std::string& source) {
  platform::OsFile file;
  if (int error = file.OpenRead(source); error != 0) Fail("cannot read", source, error);
  return file;
}

// Reads what the next read gives, at most `size` bytes; 0 at the end of the file.
std::size_t ReadSome(platform::OsFile& file, const std::string& source, char* to,
                     std::size_t size) {
  if (stopRequested.load(std::memory_order_relaxed)) throw PublishError("interrupted");
  std::int64_t got = file.Read(to, size);
  if (got < 0) Fail("cannot read", source, errno);
  return static_cast<std::size_t>(got);
}

// Reads the next block; 0 at the end of the file.
std::size_t ReadBlock(platform::OsFile& file, const std::string& source,
                      std::vector<char>& buffer) {
  return ReadSome(file, source, buffer.data(), buffer.size());
}

// Ends the compressor on every way out, exceptions included. It must stay at one address, since
// libbz2's state points back to the bz_stream it was set up with; hence no copies.
struct BzCompressStream {
  bz_stream stream{};
  BzCompressStream() {
    PLATFORM_CHECK(BZ2_bzCompressInit(&stream, kBzipBlockSize100k, 0, 0) == BZ_OK,
                   "file_compressor");
  }
  ~BzCompressStream() { BZ2_bzCompressEnd(&stream); }
  BzCompressStream(const BzCompressStream&) = delete;
  BzCompressStream& operator=(const BzCompressStream&) = delete;
};

// Both digests of one stream of bytes, fed once: the manifest names each file by both.
class Digests {
 public:
  // The context is null when its allocation failed, so it is tested before its first use.
  Digests() {
    PLATFORM_CHECK(md5_.Init(), "file_compressor");
    PLATFORM_CHECK(sha256_ && EVP_DigestInit_ex(sha256_.get(), EVP_sha256(), nullptr) == 1,
                   "file_compressor");
  }
  void Update(const void* data, std::size_t size) {
    PLATFORM_CHECK(md5_.Update(data, size), "file_compressor");
    PLATFORM_CHECK(EVP_DigestUpdate(sha256_.get(), data, size) == 1, "file_compressor");
  }
  FileDigests Finish() {
    engine::Md5Digest md5;
    PLATFORM_CHECK(md5_.Final(md5), "file_compressor");
    engine::Sha256Digest sha256{};
    unsigned int length = 0;
    PLATFORM_CHECK(
        EVP_DigestFinal_ex(sha256_.get(), sha256.data(), &length) == 1 && length == sha256.size(),
        "file_compressor");
    return {engine::DigestHex(md5), engine::Sha256Hex(sha256)};
  }

 private:
  engine::Md5 md5_;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha256_{EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free};
};

}  // namespace

void SetStopRequested(bool stop) {
  stopRequested.store(stop, std::memory_order_relaxed);
}

// An empty file skips the loop and gives the digests of no bytes.
FileDigests DigestFile(const std::string& source, const ByteCounter& counter) {
  platform::OsFile file = OpenSource(source);
  std::vector<char> buffer(kBlockSize);
  Digests digests;
  while (std::size_t got = ReadBlock(file, source, buffer)) {
    digests.Update(buffer.data(), got);
    if (counter) counter(static_cast<std::int64_t>(got));
  }
  return digests.Finish();
}

// The target is created before the source is opened, so a source that cannot be read still leaves
// an empty target behind.
CompressedFile CompressFile(const std::string& source, const std::string& target,
                            const ByteCounter& counter, const CompressSettings& settings) {
  platform::OsFile output;
  if (int error = output.CreateAlways(target); error != 0) Fail("cannot create", target, error);
  return CompressFile(source, output, target, counter, settings);
}

CompressedFile CompressFile(const std::string& source, platform::OsFile& output,
                            const std::string& target, const ByteCounter& counter,
                            const CompressSettings& settings) {
  platform::OsFile input = OpenSource(source);
  Digests digests;
  CompressedFile result;
  auto write = [&](const void* data, std::size_t size) {
    std::size_t written = 0;
    if (int error = output.Write(data, size, written); error != 0)
      Fail("cannot write", target, error);
    result.compressedSize += static_cast<std::int64_t>(size);
  };
  // Reads up to `size` bytes into `to`, digesting and counting them; fewer only at the end.
  auto read = [&](std::uint8_t* to, std::size_t size) {
    // Asks again after a short read, so a result below `size` means the end of the file. The
    // chunked loop relies on this to know its last block.
    std::size_t got = 0;
    while (got < size) {
      std::size_t part = ReadSome(input, source, reinterpret_cast<char*>(to) + got, size - got);
      if (part == 0) break;
      got += part;
    }
    digests.Update(to, got);
    result.sourceSize += static_cast<std::int64_t>(got);
    if (counter && got > 0) counter(static_cast<std::int64_t>(got));
    return got;
  };

  // The first block tells a chunked stream from a plain one; a plain stream reads on into the
  // same room, a chunked one is cut as it is read, moving what is held back only now and then.
  engine::ChunkCutter cutter(kCutterBytes);
  std::span<std::uint8_t> room = cutter.Room(kBlockSize);
  // The choice below sees one block at most; with a larger minimum, no file would ever be chunked.
  static_assert(kChunkedMinimum <= kBlockSize);
  std::size_t got = read(room.data(), kBlockSize);
  // A file of exactly 1 MiB is chunked: its first block is full, the next read gives 0, and that
  // ends the cutter. One byte less makes a plain stream.
  if (settings.chunked && got >= kChunkedMinimum) {
    // The sink runs on this thread, inside AddChunk and Finish, so `result` and `output` need no
    // lock.
    ChunkedBzip2 stream([&](const std::uint8_t* data, std::size_t size) { write(data, size); },
                        settings.threads);
    for (;;) {
      cutter.Add(got);
      // The cutter must hear of the end before it is asked for chunks, or the last bytes would
      // stay held back.
      if (got < kBlockSize) cutter.End();
      while (const std::optional<engine::ChunkCutter::Chunk> chunk = cutter.Next())
        stream.AddChunk(chunk->bytes.data(), chunk->bytes.size());
      if (got < kBlockSize) break;
      room = cutter.Room(kBlockSize);
      got = read(room.data(), kBlockSize);
    }
    // Finish still writes blocks through the sink, so compressedSize is complete only after it.
    result.chunkIndex = engine::EncodeChunkIndex(stream.Finish());
  } else {
    std::vector<char> out(kBlockSize);
    auto bz = std::make_unique<BzCompressStream>();
    auto drain = [&](int action) {
      // Runs the compressor over what is pending; returns once the stream has ended.
      for (;;) {
        // Each turn offers the whole output buffer again and writes just the part that was filled.
        bz->stream.next_out = out.data();
        bz->stream.avail_out = static_cast<unsigned>(out.size());
        int status = BZ2_bzCompress(&bz->stream, action);
        PLATFORM_CHECK(status == BZ_RUN_OK || status == BZ_FINISH_OK || status == BZ_STREAM_END,
                       "file_compressor");
        write(out.data(), out.size() - bz->stream.avail_out);
        if (status == BZ_STREAM_END) return;
        // Returning only once the input is used up lets the caller overwrite `room` with the next
        // block. Output that libbz2 still holds comes with a later call, at the latest with
        // BZ_FINISH.
        if (action == BZ_RUN && bz->stream.avail_in == 0) return;
      }
    };
    while (got > 0) {
      bz->stream.next_in = reinterpret_cast<char*>(room.data());
      bz->stream.avail_in = static_cast<unsigned>(got);
      drain(BZ_RUN);
      got = read(room.data(), kBlockSize);
    }
    // An empty file arrives here without any BZ_RUN and still gets a valid, empty bzip2 stream.
    drain(BZ_FINISH);
  }
  // Some write errors show up only on closing, so the result is not returned before this succeeds.
  if (int error = output.Close(); error != 0) Fail("cannot write", target, error);
  FileDigests digested = digests.Finish();
  result.hash = std::move(digested.md5);
  result.sha256 = std::move(digested.sha256);
  return result;
}

}  // namespace publisher
