/*
 * Converts image packs between their stored form and a plain body with its index. RestorePack
 * unscrambles with the trailing digest, verifies the result and then reads the index from the
 * back; BuildPack does the reverse. Both depend on the entry with offset 0 being the first one
 * stored.
 */
#include "resources/image_pack_format.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

#include "platform/byte_reader.h"
#include "platform/exception.h"

namespace resources {
namespace {

using Digest = std::array<std::uint8_t, kPackDigestSize>;

Digest Sha1(std::span<const std::uint8_t> bytes) {
  Digest digest{};
  unsigned int size = 0;
  PLATFORM_CHECK(
      EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha1(), nullptr) == 1 &&
          size == kPackDigestSize,
      "Pngpack");
  return digest;
}

// XOR undoes itself, so the same call scrambles in BuildPack and unscrambles in RestorePack.
void XorWithDigest(std::span<std::uint8_t> body, const Digest& digest) {
  for (std::size_t i = 0; i < body.size(); ++i) body[i] ^= digest[i % kPackDigestSize];
}

// The reads are dereferenced unchecked: `bytes` must hold a full entry of 4 + 4 + 4 = 12 bytes.
PackEntry ReadEntry(std::span<const std::uint8_t> bytes) {
  platform::ByteReader reader(bytes);
  PackEntry entry;
  entry.Number = *reader.ReadLE<std::int32_t>();
  entry.Reserved = *reader.ReadLE<std::uint32_t>();
  entry.Offset = *reader.ReadLE<std::uint32_t>();
  return entry;
}

}  // namespace

std::optional<RestoredPack> RestorePack(std::span<const std::uint8_t> stored) {
  if (stored.size() < kPackDigestSize + kPackEntrySize) return std::nullopt;
  const std::size_t length = stored.size() - kPackDigestSize;
  Digest trailer;
  std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(length), kPackDigestSize,
              trailer.begin());

  RestoredPack pack;
  pack.body.assign(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(length));
  XorWithDigest(pack.body, trailer);
  // The digest covers the plain body, so this comparison can only follow the XOR.
  if (Sha1(pack.body) != trailer) return std::nullopt;

  // Backward walk; `indexStart` ends as the first byte of the index, the end of the images.
  std::size_t indexStart = length;
  for (;;) {
    // Tested before the subtraction, because the unsigned `indexStart` would wrap around below
    // zero.
    if (indexStart < kPackEntrySize) return std::nullopt;
    indexStart -= kPackEntrySize;
    pack.index.push_back(ReadEntry(std::span(pack.body).subspan(indexStart, kPackEntrySize)));
    if (pack.index.back().Offset == 0) break;
  }
  // The limit is known only once the walk has ended. In a body of 124 bytes with two entries the
  // walk stops at 100, and each offset must be below 100.
  for (const PackEntry& entry : pack.index)
    if (entry.Offset >= indexStart) return std::nullopt;
  return pack;
}

std::vector<std::uint8_t> BuildPack(const std::vector<PackImage>& images) {
  if (images.empty()) throw std::length_error("an image pack needs at least one image");
  std::vector<std::uint8_t> body;
  std::vector<std::uint32_t> offsets;
  for (const PackImage& image : images) {
    // An empty first image would give the second one offset 0 too, and the backward walk would
    // stop there and lose the first entry.
    if (image.png.empty()) throw std::length_error("empty image in pack");
    offsets.push_back(static_cast<std::uint32_t>(body.size()));
    body.insert(body.end(), image.png.begin(), image.png.end());
    if (body.size() > std::numeric_limits<std::uint32_t>::max())
      throw std::length_error("image pack larger than 4 GiB");
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    platform::AppendLE(body, images[i].number);
    platform::AppendLE(body, images[i].reserved);
    platform::AppendLE(body, offsets[i]);
  }
  // Taken before scrambling, since the reader compares it with the unscrambled body.
  const Digest digest = Sha1(body);
  XorWithDigest(body, digest);
  body.insert(body.end(), digest.begin(), digest.end());
  return body;
}

}  // namespace resources
