// A run of bzip2 blocks cut out of a stream, fed to BlockRunDecoder in pieces of fuzzed sizes,
// with a fuzzed start bit, run length, block size digit and sink refusal. A run that is a whole
// stream without its header must decode as one serial libbz2 pass over that stream does.
// Input: a control byte (start bit in bits 0-2, "to the end marker" in bit 3, a refusing sink in
// bit 4), four bytes of run length in bits (big-endian), the block size digit, a byte seeding
// the piece sizes, then the run's bytes.
#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/block_run.h"

namespace {

constexpr std::size_t kHeaderBytes = 7;
// A few bytes of bzip2 can stand for tens of MB (a block of long runs): the sinks refuse past
// this much, as every caller's sink refuses past the chunks it expects.
constexpr std::size_t kMostOutput = std::size_t{4} << 20;

// `stream` decoded as exactly one bzip2 stream of at most kMostOutput bytes, or nothing.
std::optional<std::string> DecodeSerially(std::string stream) {
  bz_stream bz{};
  if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return std::nullopt;
  bz.next_in = stream.data();
  bz.avail_in = static_cast<unsigned>(stream.size());
  std::string output;
  int result = BZ_OK;
  char buffer[65536];
  while (result == BZ_OK) {
    bz.next_out = buffer;
    bz.avail_out = sizeof buffer;
    result = BZ2_bzDecompress(&bz);
    output.append(buffer, sizeof buffer - bz.avail_out);
    if (output.size() > kMostOutput) result = BZ_MEM_ERROR;
    if (result == BZ_OK && bz.avail_in == 0 && bz.avail_out > 0) break;
  }
  const bool whole = result == BZ_STREAM_END && bz.avail_in == 0;
  BZ2_bzDecompressEnd(&bz);
  if (!whole) return std::nullopt;
  return output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) return 0;
  const unsigned firstBit = data[0] & 7u;
  const bool toEndMarker = (data[0] & 8u) != 0;
  const bool refusing = (data[0] & 16u) != 0;
  const std::uint64_t bits = toEndMarker
                                 ? engine::kToEndMarker
                                 : std::uint64_t{data[1]} << 24 | std::uint64_t{data[2]} << 16 |
                                       std::uint64_t{data[3]} << 8 | data[4];
  const char level = static_cast<char>(data[5]);
  unsigned seed = data[6];
  const std::string_view run(reinterpret_cast<const char*>(data + kHeaderBytes),
                             size - kHeaderBytes);

  // A refusing sink takes a seed-chosen share of what is decoded, then stops the decoding.
  const std::size_t refuseAfter = refusing ? std::size_t{seed} * 997 : kMostOutput;
  std::string output;
  bool refused = false;
  const engine::BlockRunDecoder::Sink sink = [&](const char* bytes, std::size_t count) {
    if (output.size() + count > refuseAfter) {
      refused = true;
      return false;
    }
    output.append(bytes, count);
    return true;
  };

  bool decoded = true;
  {
    engine::BlockRunDecoder decoder(firstBit, bits, level);
    for (std::size_t offset = 0; offset < run.size() && decoded;) {
      seed = seed * 1103515245u + 12345u;
      const std::size_t piece = std::min<std::size_t>((seed >> 16) % 300, run.size() - offset);
      decoded = decoder.Feed(run.substr(offset, piece), sink);
      offset += piece;
    }
    if (decoded) decoded = decoder.Finish(sink);
    // A refusal is final: nothing more may reach the sink.
    if (refused && (decoded || decoder.Feed(run, sink) || decoder.Finish(sink))) __builtin_trap();
  }

  // The whole stream behind its header as one run: libbz2 checks the stream's combined check sum
  // too, so what it accepts whole the run must accept with the same bytes.
  if (toEndMarker && firstBit == 0 && !refused &&
      engine::EndMarkerBit(run.substr(run.size() < 11 ? 0 : run.size() - 11))) {
    const std::optional<std::string> serial =
        DecodeSerially(std::string("BZh") + level + std::string(run));
    if (serial && (!decoded || *serial != output)) __builtin_trap();
  }
  return 0;
}
