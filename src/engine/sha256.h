#pragma once
// SHA-256 of a whole text or of a file's chunk (OpenSSL EVP): the digest that names a chunk and a
// chunk index.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

using Sha256Digest = std::array<std::uint8_t, 32>;

[[nodiscard]] Sha256Digest Sha256Of(const void* data, std::size_t size);
[[nodiscard]] inline Sha256Digest Sha256Of(std::string_view text) {
  return Sha256Of(text.data(), text.size());
}

// Lower-case hexadecimal, as a manifest carries it.
[[nodiscard]] std::string Sha256Hex(const Sha256Digest& digest);
// Exactly 64 hexadecimal digits, either case; nothing for anything else.
[[nodiscard]] std::optional<Sha256Digest> ParseSha256Hex(std::string_view text);

}  // namespace engine
