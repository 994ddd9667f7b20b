#pragma once
// Bytes as lower-case hexadecimal text, two digits a byte, high digit first: how digests are
// written into manifests and shown.
#include <cstdint>
#include <span>
#include <string>

namespace engine {

[[nodiscard]] std::string HexText(std::span<const std::uint8_t> bytes);

}  // namespace engine
