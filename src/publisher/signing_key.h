#pragma once
// The operator's Ed25519 key, which signs each publication's manifest. The private key lives in
// a PEM file that only its owner may read and that never goes to the web server; updaters
// carry the public key (resources/public_key.h).
#include <openssl/evp.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace publisher {

class SigningKey {
 public:
  // Takes ownership of an Ed25519 private key.
  explicit SigningKey(EVP_PKEY* key) : key_(key, EVP_PKEY_free) {}
  // Reads the private key file at `path`. Throws PublishError when it cannot be read or holds
  // no Ed25519 private key.
  [[nodiscard]] static SigningKey Load(const std::filesystem::path& path);

  // The 64-byte Ed25519 signature of exactly `bytes`.
  [[nodiscard]] std::string Sign(std::string_view bytes) const;
  // The public key as the updater's tools take it ("ed25519:...").
  [[nodiscard]] std::string PublicKeyText() const;

 private:
  std::shared_ptr<EVP_PKEY> key_;
};

// Makes a new key pair. The private key goes to the new file `path` (PEM, PKCS #8), created
// readable and writable by its owner only and never over an existing file or link; returns the
// public key's text. Throws PublishError, leaving no file behind.
[[nodiscard]] std::string GenerateSigningKey(const std::filesystem::path& path);

}  // namespace publisher
