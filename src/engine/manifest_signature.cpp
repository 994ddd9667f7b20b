/*
 * Checks Ed25519 signatures over the manifest's bytes with OpenSSL and fetches the file that holds
 * them. The fetch only sorts the answer into received, missing or failed and verifies nothing. Its
 * bytes still have to pass the check of the whole file, which splits them into 64-byte pieces and
 * tries them under the keys until one fits.
 */
#include "engine/manifest_signature.h"

#include <openssl/evp.h>

#include <memory>

#include "resources/public_key.h"

namespace engine {
namespace {

// Enough to tell the longest signature file from a longer body without holding whatever a
// server sends.
constexpr std::size_t kMaxSignatureBody = (kMaxManifestSignatures + 1) * kManifestSignatureSize;

}  // namespace

bool VerifyManifestSignature(std::string_view publicKey, std::string_view manifest,
                             std::string_view signature) {
  if (publicKey.size() != resources::kPublicKeySize || signature.size() != kManifestSignatureSize)
    return false;
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(publicKey.data()),
                                  publicKey.size()),
      EVP_PKEY_free);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        EVP_MD_CTX_free);
  if (!key || !context) return false;
  // Ed25519 hashes the message itself: no digest of our own, and the whole text at once.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative value for other
  // errors, so only 1 may count as success.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(manifest.data()),
                          manifest.size()) == 1;
}

std::optional<std::size_t> VerifyManifestSignatures(const std::vector<std::string>& publicKeys,
                                                    std::string_view manifest,
                                                    std::string_view signatures) {
  const std::size_t count = signatures.size() / kManifestSignatureSize;
  // The division drops a remainder, and multiplying back finds it: 130 bytes give count 2, but 2 *
  // 64 is 128, so the file is refused.
  if (count == 0 || count > kMaxManifestSignatures ||
      signatures.size() != count * kManifestSignatureSize)
    return std::nullopt;
  // Keys form the outer loop, so the result follows the order of publicKeys, not that of the
  // signatures.
  for (std::size_t key = 0; key < publicKeys.size(); ++key) {
    for (std::size_t i = 0; i < count; ++i) {
      if (VerifyManifestSignature(
              publicKeys[key], manifest,
              signatures.substr(i * kManifestSignatureSize, kManifestSignatureSize)))
        return key;
    }
  }
  return std::nullopt;
}

FetchedSignature FetchManifestSignature(HttpTransfer& transfer, const std::string& address) {
  CappedBody body = GetCapped(transfer, address, kMaxSignatureBody);
  FetchedSignature fetched;
  if (body.result != CURLE_OK && !body.cutOff) {
    fetched.failure = transfer.ErrorText(body.result);
    return fetched;
  }
  // A body cut off at the cap gets here too, so a long error page with status 404 counts as
  // missing.
  fetched.result =
      body.status >= 300 ? FetchedSignature::Result::kMissing : FetchedSignature::Result::kReceived;
  fetched.bytes = std::move(body.bytes);
  return fetched;
}

}  // namespace engine
