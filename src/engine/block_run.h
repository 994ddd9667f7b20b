#pragma once
// Decodes a run of whole bzip2 blocks cut out of a stream at bit positions: the bits of a
// ".bz2" from one block's magic number up to where a later block (or the stream's end marker)
// begins. The run is fed, shifted to a byte boundary, behind a stream header to libbz2, which
// checks every block's own check sum as it goes; the stream's combined check sum is not there to
// check, so callers verify what comes out (chunk digests).
#include <bzlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/bzip2_bits.h"

namespace engine {

// A run that ends where the stream's end marker starts, in place of its length (decoder) or its
// end bit (plan): only the stream's last bytes show where that is.
inline constexpr std::uint64_t kToEndMarker = UINT64_MAX;

class BlockRunDecoder {
 public:
  // Takes decoded bytes; false stops the decoding.
  using Sink = std::function<bool(const char* data, std::size_t size)>;

  // The run starts at bit `firstBit` (0 to 7, counted from the most significant) of the first
  // byte fed and is `bits` long (or kToEndMarker); `level` is the stream's block size digit.
  BlockRunDecoder(unsigned firstBit, std::uint64_t bits, char level);
  ~BlockRunDecoder();
  BlockRunDecoder(const BlockRunDecoder&) = delete;
  BlockRunDecoder& operator=(const BlockRunDecoder&) = delete;

  // Adds the next bytes of the run (bytes past its end are ignored); false when they do not
  // decode or the sink refused.
  [[nodiscard]] bool Feed(std::string_view bytes, const Sink& sink);
  // No more bytes come: true when every bit of the run was fed and decoded.
  [[nodiscard]] bool Finish(const Sink& sink);

 private:
  [[nodiscard]] bool Shift(std::string_view bytes, const Sink& sink);
  [[nodiscard]] bool Decode(std::string_view input, const Sink& sink);

  bz_stream bz_{};
  unsigned firstBit_;
  std::uint64_t bits_;
  std::uint64_t fed_ = 0;  // bits of the run taken so far
  std::uint64_t bytesShifted_ = 0;
  std::string tail_;  // held back while the run's end is not known
  // Made once: feeds come a network read at a time.
  std::string shifted_;
  std::string piece_;
  unsigned carry_ = 0;  // bits waiting for the next byte, most significant first
  unsigned carryBits_ = 0;
  bool skipped_ = false;  // the bits before firstBit are behind
  bool failed_ = false;
};

// Where the end marker starts in a stream's last bytes `tail` (its final byte last): the bit
// offset within `tail`, or nothing when it does not end as a bzip2 stream does (marker, check sum
// and fewer than eight zero bits).
[[nodiscard]] std::optional<std::uint64_t> EndMarkerBit(std::string_view tail);

}  // namespace engine
