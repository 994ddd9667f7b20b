// Big-file bodies fed to the block-parallel bzip2 decoder in fuzzed chunks, with a fuzzed
// extra block split. Whatever it accepts, one serial libbz2 pass over the same body must
// accept with the same output. Input: one byte seeding the chunk sizes, two bytes placing
// the extra split, then the body.
#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/parallel_bzip2.h"
#include "fuzz_support.h"

namespace {

// The body as exactly one stream, or false.
bool DecodeSerially(std::string& body, std::string& output) {
  bz_stream bz{};
  if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return false;
  bz.next_in = body.data();
  bz.avail_in = static_cast<unsigned>(body.size());
  int result = BZ_OK;
  char buffer[65536];
  while (result == BZ_OK) {
    bz.next_out = buffer;
    bz.avail_out = sizeof buffer;
    result = BZ2_bzDecompress(&bz);
    output.append(buffer, sizeof buffer - bz.avail_out);
    if (result == BZ_OK && bz.avail_in == 0 && bz.avail_out > 0) break;
  }
  const bool whole = result == BZ_STREAM_END && bz.avail_in == 0;
  BZ2_bzDecompressEnd(&bz);
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::SetUpOnce();
  if (size < 3) return 0;
  unsigned seed = data[0];
  std::string body(reinterpret_cast<const char*>(data + 3), size - 3);
  if (!engine::ParallelBzip2::Recognizes(body)) return 0;
  const std::uint64_t split = (std::uint64_t{data[1]} << 8 | data[2]) % (body.size() * 8);

  std::string output;
  engine::ParallelBzip2::Status status = engine::ParallelBzip2::Status::kWait;
  {
    engine::ParallelBzip2 decoder(2, split);
    std::string piece;
    auto take = [&](bool closing) {
      do {
        status = decoder.Next(piece, closing || decoder.Backlogged());
        if (status == engine::ParallelBzip2::Status::kData) output += piece;
      } while (status == engine::ParallelBzip2::Status::kData);
    };
    for (std::size_t offset = 0;
         offset < body.size() && status != engine::ParallelBzip2::Status::kError;) {
      seed = seed * 1103515245u + 12345u;
      const std::size_t chunk = std::min<std::size_t>(1 + (seed >> 16) % 700, body.size() - offset);
      decoder.Feed(std::string_view(body).substr(offset, chunk));
      offset += chunk;
      take(false);
    }
    if (status != engine::ParallelBzip2::Status::kError) {
      decoder.Close();
      take(true);
    }
  }
  if (status == engine::ParallelBzip2::Status::kEnd) {
    std::string serial;
    if (!DecodeSerially(body, serial) || serial != output) __builtin_trap();
  }
  return 0;
}
