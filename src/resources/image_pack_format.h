#pragma once
// The image pack: numbered PNG files in one scrambled, self-checking block (raw data 1).
//
//   stored pack := body XOR D (D repeated every 20 bytes) | D      D = SHA-1(body)
//   body        := image area (complete PNG files, one at offset 0) | index
//   index       := k entries of 12 bytes, ending at the end of the body
//   entry       := i32 number | u32 reserved | u32 offset of the PNG in the body   (little-endian)
//
// The entry count is not stored: a reader walks the index backwards from the end of the body
// until it has read the entry whose offset is 0, which is the lowest one. A pack of fewer than
// 32 bytes, a walk that never meets offset 0, or an offset outside the image area is damaged.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace resources {

inline constexpr std::uint16_t kImagePackResourceId = 1;
inline constexpr std::size_t kPackDigestSize = 20;
inline constexpr std::size_t kPackEntrySize = 12;

struct PackEntry {
  std::int32_t Number = 0;
  std::uint32_t Reserved = 0;  // carried, never interpreted
  std::uint32_t Offset = 0;
  bool operator==(const PackEntry&) const = default;
};

struct RestoredPack {
  std::vector<std::uint8_t> body;
  // In reading order: the entry stored last comes first.
  std::vector<PackEntry> index;
};

// Unscrambles, verifies and indexes a stored pack; nothing when it is damaged.
[[nodiscard]] std::optional<RestoredPack> RestorePack(std::span<const std::uint8_t> stored);

struct PackImage {
  std::int32_t number = 0;
  std::uint32_t reserved = 0;
  std::vector<std::uint8_t> png;
};

// The stored form of a pack holding `images` in the given order. Throws std::length_error for
// no image, an empty file or a pack beyond 4 GiB.
[[nodiscard]] std::vector<std::uint8_t> BuildPack(const std::vector<PackImage>& images);

}  // namespace resources
