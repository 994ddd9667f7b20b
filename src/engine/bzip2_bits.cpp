/*
 * Reads and appends bit fields that need not start or end on byte boundaries; PutBits sends a
 * range's ragged ends through Put and moves the whole bytes between them directly.
 */
#include "engine/bzip2_bits.h"

#include <algorithm>

namespace engine {

std::uint64_t ReadBits(std::string_view bytes, std::uint64_t bit, unsigned count) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < count; ++i, ++bit) {
    const auto byte = static_cast<unsigned char>(bytes[bit / 8]);
    value = (value << 1) | ((byte >> (7 - bit % 8)) & 1u);
  }
  return value;
}

void BitWriter::Put(std::uint64_t value, unsigned count) {
  if (count == 0) return;
  // At most 7 bits wait here, so 56 more still fit in 64; a zero count, returned above, would
  // shift by 64, which is undefined.
  pending_ = (pending_ << count) | (value & (~std::uint64_t{0} >> (64 - count)));
  pendingBits_ += count;
  position_ += count;
  while (pendingBits_ >= 8) {
    pendingBits_ -= 8;
    out_.push_back(static_cast<char>(pending_ >> pendingBits_));
  }
  pending_ &= (std::uint64_t{1} << pendingBits_) - 1;
}

void BitWriter::PutBits(std::string_view bytes, std::uint64_t from, std::uint64_t to) {
  if (from % 8 != 0) {
    const auto lead = static_cast<unsigned>(std::min<std::uint64_t>(8 - from % 8, to - from));
    Put(ReadBits(bytes, from, lead), lead);
    from += lead;
  }
  // A range inside one byte, such as bits 3 to 6, ends with the lead; going on would write bits
  // twice.
  if (from >= to) return;
  const std::size_t first = from / 8;
  const std::size_t whole = to / 8;
  if (pendingBits_ == 0) {
    out_.append(bytes.substr(first, whole - first));
  } else {
    // Each source byte completes the pending byte and leaves its low bits pending.
    const unsigned shift = pendingBits_;
    // With 101 pending, the byte 11001100 emits 10111001 and leaves 100.
    auto carry = static_cast<unsigned>(pending_ << (8 - shift));
    for (std::size_t i = first; i < whole; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      out_.push_back(static_cast<char>(carry | (byte >> shift)));
      carry = (byte << (8 - shift)) & 0xFFu;
    }
    pending_ = carry >> (8 - shift);
  }
  // The bulk copy bypasses Put, so the position is advanced here.
  position_ += (whole - first) * 8;
  if (const auto rest = static_cast<unsigned>(to % 8); rest > 0)
    Put(ReadBits(bytes, whole * 8, rest), rest);
}

void BitWriter::PadToByte() {
  if (pendingBits_ > 0) Put(0, 8 - pendingBits_);
}

}  // namespace engine
