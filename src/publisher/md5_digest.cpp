/*
 * Wraps one OpenSSL digest context: the constructor sets it up for MD5, and bytes are fed in until
 * the digest is read out once as text.
 */
#include "publisher/md5_digest.h"

#include <openssl/evp.h>

#include "platform/exception.h"

namespace publisher {

Md5Digest::Md5Digest() : context_(EVP_MD_CTX_new()) {
  PLATFORM_CHECK(context_ != nullptr, "md5_digest");
  PLATFORM_CHECK(EVP_DigestInit_ex(context_, EVP_md5(), nullptr) == 1, "md5_digest");
}

Md5Digest::~Md5Digest() {
  EVP_MD_CTX_free(context_);
}

void Md5Digest::Update(const void* data, std::size_t size) {
  PLATFORM_CHECK(EVP_DigestUpdate(context_, data, size) == 1, "md5_digest");
}

std::string Md5Digest::FinishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  PLATFORM_CHECK(EVP_DigestFinal_ex(context_, digest, &length) == 1, "md5_digest");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // The high half of the byte comes first and zeros are kept: 0x0a becomes "0a", so MD5's 16
    // bytes give 32 digits.
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

}  // namespace publisher
