/*
 * Wraps OpenSSL's Ed25519 calls for loading, signing and key creation, and turns their failures
 * into PublishError. Load and GenerateSigningKey each hand a raw key to a SigningKey, which frees
 * it; Sign and PublicKeyText then read from that shared key without changing it.
 */
#include "publisher/signing_key.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "engine/manifest_signature.h"
#include "platform/file_system.h"
#include "publisher/publish_error.h"
#include "resources/public_key.h"

namespace publisher {
namespace {

using FilePointer = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

}  // namespace

SigningKey SigningKey::Load(const std::filesystem::path& path) {
  FilePointer file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw PublishError("signing key " + path.string() + ": " + platform::ErrorText(errno));
  // Without a callback, OpenSSL's default asks for the passphrase on the terminal when the PEM
  // text is encrypted.
  EVP_PKEY* key = PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr);
  if (!key || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
    // The key may be null here, which EVP_PKEY_free accepts.
    EVP_PKEY_free(key);
    throw PublishError("signing key " + path.string() +
                       ": not an Ed25519 private key (publish keygen makes one)");
  }
  return SigningKey(key);
}

std::string SigningKey::Sign(std::string_view bytes) const {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        EVP_MD_CTX_free);
  std::string signature(engine::kManifestSignatureSize, '\0');
  // Goes in as the room available and comes back as the bytes written; a different length counts
  // as failure.
  std::size_t length = signature.size();
  // Ed25519 hashes the message itself: no digest of our own, and the whole text at once.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1 ||
      length != signature.size())
    throw PublishError("cannot sign the manifest (OpenSSL)");
  return signature;
}

std::string SigningKey::PublicKeyText() const {
  std::string raw(resources::kPublicKeySize, '\0');
  std::size_t length = raw.size();
  if (EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()),
                                  &length) != 1 ||
      length != raw.size())
    throw PublishError("cannot read the public key (OpenSSL)");
  return resources::PublicKeyText(raw);
}

std::string GenerateSigningKey(const std::filesystem::path& path) {
  EVP_PKEY* generated = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!generated) throw PublishError("cannot generate a key (OpenSSL)");
  // From here the SigningKey owns the key; the raw pointer used below stays valid because this
  // object lives to the end of the function.
  const SigningKey key(generated);
  // Taken before the file is created, so a failure here leaves nothing to delete.
  std::string publicKey = key.PublicKeyText();

  // Created here, by us, for the owner alone: no existing file, no link followed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    throw PublishError("cannot create the key file " + path.string() + ": " +
                       platform::ErrorText(error) +
                       (error == EEXIST ? " (a key is never written over an existing file)" : ""));
  }
  FilePointer file(::fdopen(fd, "wb"), std::fclose);
  // No cipher is passed, so the key is written unencrypted and the file's 0600 mode limits who can
  // read it.
  bool written = file && PEM_write_PrivateKey(file.get(), generated, nullptr, nullptr, 0, nullptr,
                                              nullptr) == 1;
  // When fdopen fails, nothing owns the descriptor yet; otherwise fclose closes it.
  if (!file) ::close(fd);
  // fflush must come first: fsync sees only what has left the stdio buffer. If writing failed, the
  // short circuit keeps a null file from reaching fflush.
  written = written && std::fflush(file.get()) == 0 && ::fsync(fd) == 0;
  if (!written) {
    // Saved before closing and unlinking, which may overwrite errno.
    const int error = errno;
    file.reset();
    ::unlink(path.c_str());
    throw PublishError("cannot write the key file " + path.string() + ": " +
                       platform::ErrorText(error));
  }
  return publicKey;
}

}  // namespace publisher
