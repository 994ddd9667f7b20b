/*
 * Computes digests in one OpenSSL call and converts them to and from hexadecimal text.
 */
#include "engine/sha256.h"

#include <openssl/evp.h>

#include "engine/hex_text.h"
#include "platform/exception.h"

namespace engine {

Sha256Digest Sha256Of(const void* data, std::size_t size) {
  Sha256Digest digest{};
  unsigned int length = 0;
  // The length check ensures that the digest filled the whole array.
  PLATFORM_CHECK(EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr) == 1 &&
                     length == digest.size(),
                 "sha256");
  return digest;
}

std::string Sha256Hex(const Sha256Digest& digest) {
  return HexText(digest);
}

std::optional<Sha256Digest> ParseSha256Hex(std::string_view text) {
  Sha256Digest digest{};
  // Checked first, so that both indexes below stay inside the text.
  if (text.size() != digest.size() * 2) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < digest.size(); ++i) {
    int high = nibble(text[2 * i]);
    int low = nibble(text[2 * i + 1]);
    // Tested before the digits are joined, since a -1 would otherwise blend into a byte unnoticed.
    if (high < 0 || low < 0) return std::nullopt;
    // The first digit is the high half: "a7" gives 10 << 4 | 7 = 167.
    digest[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return digest;
}

}  // namespace engine
