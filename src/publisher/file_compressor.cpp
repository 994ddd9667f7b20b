#include "publisher/file_compressor.h"

#include <bzlib.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

#include "engine/md5.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "publisher/publish_error.h"

namespace publisher {
namespace {

constexpr std::size_t kBlockSize = 1 << 20;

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

// Reads the next block; 0 at the end of the file.
std::size_t ReadBlock(platform::OsFile& file, const std::string& source,
                      std::vector<char>& buffer) {
  if (stopRequested.load(std::memory_order_relaxed)) throw PublishError("interrupted");
  std::int64_t got = file.Read(buffer.data(), buffer.size());
  if (got < 0) Fail("cannot read", source, errno);
  return static_cast<std::size_t>(got);
}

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

// The digest in lower-case hexadecimal, as the manifest carries it.
std::string FinishHex(engine::Md5& digest) {
  engine::Md5Digest bytes;
  PLATFORM_CHECK(digest.Final(bytes), "file_compressor");
  return engine::DigestHex(bytes);
}

}  // namespace

void SetStopRequested(bool stop) {
  stopRequested.store(stop, std::memory_order_relaxed);
}

std::string DigestFile(const std::string& source, const ByteCounter& counter) {
  platform::OsFile file = OpenSource(source);
  std::vector<char> buffer(kBlockSize);
  engine::Md5 digest;
  PLATFORM_CHECK(digest.Init(), "file_compressor");
  while (std::size_t got = ReadBlock(file, source, buffer)) {
    PLATFORM_CHECK(digest.Update(buffer.data(), got), "file_compressor");
    if (counter) counter(static_cast<std::int64_t>(got));
  }
  return FinishHex(digest);
}

CompressedFile CompressFile(const std::string& source, const std::string& target,
                            const ByteCounter& counter) {
  platform::OsFile input = OpenSource(source);
  platform::OsFile output;
  if (int error = output.CreateAlways(target); error != 0) Fail("cannot create", target, error);

  std::vector<char> in(kBlockSize);
  std::vector<char> out(kBlockSize);
  auto bz = std::make_unique<BzCompressStream>();
  engine::Md5 digest;
  PLATFORM_CHECK(digest.Init(), "file_compressor");
  CompressedFile result;

  auto drain = [&](int action) {
    // Runs the compressor over what is pending; true once the stream has ended.
    for (;;) {
      bz->stream.next_out = out.data();
      bz->stream.avail_out = static_cast<unsigned>(out.size());
      int status = BZ2_bzCompress(&bz->stream, action);
      PLATFORM_CHECK(status == BZ_RUN_OK || status == BZ_FINISH_OK || status == BZ_STREAM_END,
                     "file_compressor");
      std::size_t produced = out.size() - bz->stream.avail_out;
      std::size_t written = 0;
      if (int error = output.Write(out.data(), produced, written); error != 0)
        Fail("cannot write", target, error);
      result.compressedSize += static_cast<std::int64_t>(produced);
      if (status == BZ_STREAM_END) return;
      if (action == BZ_RUN && bz->stream.avail_in == 0) return;
    }
  };

  while (std::size_t got = ReadBlock(input, source, in)) {
    PLATFORM_CHECK(digest.Update(in.data(), got), "file_compressor");
    result.sourceSize += static_cast<std::int64_t>(got);
    bz->stream.next_in = in.data();
    bz->stream.avail_in = static_cast<unsigned>(got);
    drain(BZ_RUN);
    if (counter) counter(static_cast<std::int64_t>(got));
  }
  drain(BZ_FINISH);
  if (int error = output.Close(); error != 0) Fail("cannot write", target, error);
  result.hash = FinishHex(digest);
  return result;
}

}  // namespace publisher
