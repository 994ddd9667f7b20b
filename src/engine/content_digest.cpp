/*
 * Feeds a file's bytes into one OpenSSL context and compares the result with the value its entry
 * lists. Init picks the algorithm and records the choice in sha256_, which Finish and Matches then
 * go by, so it comes before any Update. FinalMatches ends the context itself, while the peeking
 * methods finish a copy, so more data can follow them.
 */
#include "engine/content_digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "platform/exception.h"

namespace engine {

ContentDigest::ContentDigest() : context_(EVP_MD_CTX_new()) {
  PLATFORM_CHECK(context_ != nullptr, "digest");
}

ContentDigest::~ContentDigest() {
  EVP_MD_CTX_free(context_);
}

bool ContentDigest::Init(const File& entry) {
  sha256_ = entry.sha256.has_value();
  return EVP_DigestInit_ex(context_, sha256_ ? EVP_sha256() : EVP_md5(), nullptr) == 1;
}

bool ContentDigest::Update(const void* data, std::size_t size) {
  return EVP_DigestUpdate(context_, data, size) == 1;
}

std::size_t ContentDigest::Finish(evp_md_ctx_st* context, Sha256Digest& digest) const {
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1) return 0;
  // A length other than 32 for SHA-256 or 16 for MD5 counts as a failure too.
  return length == (sha256_ ? digest.size() : Md5Digest().size()) ? length : 0;
}

// The size of 0 that a failed Finish or Peek returns equals neither length, so a failure reads as
// a mismatch. For MD5 only the first 16 of the buffer's 32 bytes are compared.
bool ContentDigest::Matches(const Sha256Digest& digest, std::size_t size, const File& entry) const {
  if (sha256_) return size == digest.size() && entry.sha256 && digest == *entry.sha256;
  return size == entry.hash.size() &&
         std::equal(entry.hash.begin(), entry.hash.end(), digest.begin());
}

bool ContentDigest::FinalMatches(const File& entry) {
  Sha256Digest digest{};
  const std::size_t size = Finish(context_, digest);
  return Matches(digest, size, entry);
}

std::size_t ContentDigest::Peek(Sha256Digest& digest) const {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(),
                                                                     EVP_MD_CTX_free);
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), context_) != 1) return 0;
  return Finish(copy.get(), digest);
}

bool ContentDigest::PeekMatches(const File& entry) const {
  Sha256Digest digest{};
  const std::size_t size = Peek(digest);
  return Matches(digest, size, entry);
}

bool ContentDigest::PeekCheck(Md5Digest& check) const {
  Sha256Digest digest{};
  if (Peek(digest) == 0) return false;
  std::copy_n(digest.begin(), check.size(), check.begin());
  return true;
}

}  // namespace engine
