#include "engine/block_run.h"

#include "platform/exception.h"

namespace engine {
namespace {

constexpr std::size_t kPieceBytes = std::size_t{256} * 1024;
// The end marker, the check sum and up to seven bits of padding.
constexpr std::size_t kEndBytes = 11;

}  // namespace

BlockRunDecoder::BlockRunDecoder(unsigned firstBit, std::uint64_t bits, char level)
    : firstBit_(firstBit), bits_(bits) {
  PLATFORM_CHECK(firstBit < 8, "BlockRunDecoder");
  failed_ = BZ2_bzDecompressInit(&bz_, 0, 0) != BZ_OK;
  const char header[] = {'B', 'Z', 'h', level};
  if (!failed_) failed_ = !Decode(std::string_view(header, sizeof header), nullptr);
}

BlockRunDecoder::~BlockRunDecoder() {
  BZ2_bzDecompressEnd(&bz_);
}

bool BlockRunDecoder::Feed(std::string_view bytes, const Sink& sink) {
  if (failed_) return false;
  if (bits_ != kToEndMarker) return Shift(bytes, sink);
  tail_.append(bytes);
  if (tail_.size() <= kEndBytes) return true;
  const std::size_t ready = tail_.size() - kEndBytes;
  const bool shifted = Shift(std::string_view(tail_).substr(0, ready), sink);
  tail_.erase(0, ready);
  return shifted;
}

bool BlockRunDecoder::Finish(const Sink& sink) {
  if (failed_) return false;
  if (bits_ == kToEndMarker) {
    const std::optional<std::uint64_t> marker = EndMarkerBit(tail_);
    if (!marker || bytesShifted_ * 8 + *marker < firstBit_) return false;
    bits_ = bytesShifted_ * 8 + *marker - firstBit_;
    if (!Shift(tail_, sink)) return false;
  }
  return fed_ == bits_;
}

bool BlockRunDecoder::Shift(std::string_view bytes, const Sink& sink) {
  // Bytes past the run's end are not the run's (its last bits went out with the byte that
  // ended it).
  if (fed_ == bits_ && carryBits_ == 0) return true;
  bytesShifted_ += bytes.size();
  std::string& shifted = shifted_;
  shifted.clear();
  for (char byte : bytes) {
    if (fed_ == bits_) break;
    unsigned value = static_cast<unsigned char>(byte);
    unsigned count = 8;
    if (!skipped_) {
      skipped_ = true;
      value &= 0xFFu >> firstBit_;
      count -= firstBit_;
    }
    if (count > bits_ - fed_) {
      // The run ends inside this byte: the bits after it belong to what follows.
      const auto keep = static_cast<unsigned>(bits_ - fed_);
      value >>= count - keep;
      count = keep;
    }
    fed_ += count;
    carry_ = (carry_ << count) | value;
    carryBits_ += count;
    if (carryBits_ >= 8) {
      carryBits_ -= 8;
      shifted.push_back(static_cast<char>(carry_ >> carryBits_));
      carry_ &= (1u << carryBits_) - 1;
    }
  }
  // The last bits go out padded with zeros: fewer than eight, which libbz2 waits on as the
  // start of a next block that never comes.
  if (fed_ == bits_ && carryBits_ > 0) {
    shifted.push_back(static_cast<char>(carry_ << (8 - carryBits_)));
    carryBits_ = 0;
    carry_ = 0;
  }
  failed_ = !Decode(shifted, sink);
  return !failed_;
}

bool BlockRunDecoder::Decode(std::string_view input, const Sink& sink) {
  bz_.next_in = const_cast<char*>(input.data());
  bz_.avail_in = static_cast<unsigned>(input.size());
  std::string& piece = piece_;
  if (piece.empty()) piece.resize(kPieceBytes);
  while (true) {
    bz_.next_out = piece.data();
    bz_.avail_out = static_cast<unsigned>(piece.size());
    // A stream end inside the run would be a run that was not cut at blocks.
    if (BZ2_bzDecompress(&bz_) != BZ_OK) return false;
    const std::size_t produced = piece.size() - bz_.avail_out;
    if (produced > 0 && !sink(piece.data(), produced)) return false;
    if (bz_.avail_in == 0 && bz_.avail_out > 0) return true;
  }
}

std::optional<std::uint64_t> EndMarkerBit(std::string_view tail) {
  const std::uint64_t total = std::uint64_t{tail.size()} * 8;
  for (unsigned pad = 0; pad < 8; ++pad) {
    if (total < 80 + pad) break;
    const std::uint64_t marker = total - pad - 80;
    if (ReadBits(tail, marker, 48) == kBzip2EndMagic && ReadBits(tail, total - pad, pad) == 0)
      return marker;
  }
  return std::nullopt;
}

}  // namespace engine
