/*
 * Converts Ed25519 public keys between raw bytes and their one-line text, and between a list of
 * keys and the single block a program file stores. Parsing a text leans on the encoder to prove
 * the form canonical, and the membership test leans on the reader of the stored block. Keys travel
 * as std::string holding raw bytes, which may include zeros.
 */
#include "resources/public_key.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace resources {
namespace {

// Base64 turns each started group of 3 bytes into 4 characters: 32 bytes make 11 groups, so 44
// characters.
constexpr std::size_t kBase64Length = 4 * ((kPublicKeySize + 2) / 3);

}  // namespace

std::optional<std::string> ParsePublicKeyText(std::string_view text) {
  if (!text.starts_with(kPublicKeyTextPrefix)) return std::nullopt;
  const std::string_view base64 = text.substr(kPublicKeyTextPrefix.size());
  // The exact length must be settled before decoding, because the output buffer has a fixed size.
  if (base64.size() != kBase64Length) return std::nullopt;
  std::array<unsigned char, kBase64Length> decoded{};
  // The decoder counts padding as zero bytes and skips blanks; the comparison below with the
  // key's own text refuses everything but the one canonical form.
  if (EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                      static_cast<int>(base64.size())) < static_cast<int>(kPublicKeySize))
    return std::nullopt;
  // The 44 characters decode to 33 bytes with the padding counted, so only the first 32 are the
  // key.
  std::string key(reinterpret_cast<const char*>(decoded.data()), kPublicKeySize);
  if (PublicKeyText(key) != text) return std::nullopt;
  return key;
}

std::string PublicKeyText(std::string_view key) {
  // The extra byte is for the NUL that EVP_EncodeBlock writes after the text. For a 32-byte key
  // the buffer has 45 bytes, the returned length is 44, and the resize drops the NUL.
  std::string base64(4 * ((key.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                     reinterpret_cast<const unsigned char*>(key.data()),
                                     static_cast<int>(key.size()));
  base64.resize(static_cast<std::size_t>(length));
  return std::string(kPublicKeyTextPrefix) + base64;
}

std::vector<std::string> FindPublicKeys(const platform::ProgramResources& resources) {
  const std::optional<platform::ByteView> stored = resources.FindRawData(kPublicKeyResourceName);
  if (!stored) return {};
  const std::string bytes(stored->begin(), stored->end());
  // Emptiness needs its own test: 0 is a multiple of 32, and the loop below would then return no
  // keys, the same answer as for a program without any.
  if (bytes.empty() || bytes.size() % kPublicKeySize != 0 ||
      bytes.size() > kMaxPublicKeys * kPublicKeySize)
    return {bytes};
  std::vector<std::string> keys;
  for (std::size_t at = 0; at < bytes.size(); at += kPublicKeySize)
    keys.push_back(bytes.substr(at, kPublicKeySize));
  return keys;
}

std::optional<std::string> JoinPublicKeys(const std::vector<std::string>& keys) {
  if (keys.empty() || keys.size() > kMaxPublicKeys) return std::nullopt;
  std::string joined;
  for (const std::string& key : keys) {
    // Checking the total alone would not do: keys of 31 and 33 bytes add up to 64 and would be
    // split in the wrong place when read back.
    if (key.size() != kPublicKeySize) return std::nullopt;
    joined += key;
  }
  return joined;
}

// A damaged block comes back as one entry that is never 32 bytes long, so it cannot match a key of
// the proper size.
bool CarriesPublicKey(const platform::ProgramResources& resources, std::string_view key) {
  const std::vector<std::string> carried = FindPublicKeys(resources);
  return std::find(carried.begin(), carried.end(), key) != carried.end();
}

}  // namespace resources
