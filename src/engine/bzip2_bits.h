#pragma once
// bzip2's bit order: a stream is a string of bits, most significant bit of each byte first,
// and blocks start and end at any bit. Reading a field at a bit offset and writing bits that
// way are the two tools every piece that cuts or joins streams needs.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// The 48-bit numbers that open every bzip2 block and the stream's end marker.
inline constexpr std::uint64_t kBzip2BlockMagic = 0x314159265359;
inline constexpr std::uint64_t kBzip2EndMagic = 0x177245385090;

// `count` (at most 64) bits of `bytes` from bit `bit` on, most significant first; the bits must
// lie within `bytes`.
[[nodiscard]] std::uint64_t ReadBits(std::string_view bytes, std::uint64_t bit, unsigned count);

// Appends bits to `out`, whole bytes as soon as they are complete; the last bits of a byte wait
// inside the writer. The caller may take whole bytes out of `out` at any time.
class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}

  // Bits written so far.
  [[nodiscard]] std::uint64_t Position() const { return position_; }

  // The low `count` (at most 56) bits of `value`, most significant first.
  void Put(std::uint64_t value, unsigned count);
  // Bits [from, to) of `bytes`, whole bytes at a time where it can.
  void PutBits(std::string_view bytes, std::uint64_t from, std::uint64_t to);
  // Zero bits up to the next byte boundary.
  void PadToByte();

 private:
  std::string& out_;
  std::uint64_t pending_ = 0;  // the low pendingBits_ bits wait for a whole byte
  unsigned pendingBits_ = 0;
  std::uint64_t position_ = 0;
};

}  // namespace engine
