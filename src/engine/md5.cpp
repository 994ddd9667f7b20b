/*
 * Wraps one OpenSSL digest context, owned from constructor to destructor, and turns the library's
 * result of 1 into true; Init must succeed before Update, Final or Peek is called.
 */
#include "engine/md5.h"

#include <openssl/evp.h>

#include "platform/exception.h"

namespace engine {

Md5::Md5() : context_(EVP_MD_CTX_new()) {
  PLATFORM_CHECK(context_ != nullptr, "md5");
}

Md5::~Md5() {
  EVP_MD_CTX_free(context_);
}

bool Md5::Init() {
  return EVP_DigestInit_ex(context_, EVP_md5(), nullptr) == 1;
}

bool Md5::Update(const void* data, std::size_t size) {
  return EVP_DigestUpdate(context_, data, size) == 1;
}

bool Md5::Final(Md5Digest& digest) {
  unsigned int length = 0;
  return EVP_DigestFinal_ex(context_, digest.data(), &length) == 1 && length == digest.size();
}

bool Md5::Peek(Md5Digest& digest) const {
  Md5 copy;
  unsigned int length = 0;
  // Finalizing ends a context, so only the copy is finalized and this one can take further
  // Updates.
  return EVP_MD_CTX_copy_ex(copy.context_, context_) == 1 &&
         EVP_DigestFinal_ex(copy.context_, digest.data(), &length) == 1 && length == digest.size();
}

}  // namespace engine
