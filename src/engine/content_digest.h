#pragma once
// The digest a file's content is checked by: SHA-256 where its entry gives one, MD5 otherwise
// (OpenSSL EVP). Only the one that is checked is computed.
#include <cstddef>

#include "engine/file_record.h"

struct evp_md_ctx_st;

namespace engine {

class ContentDigest {
 public:
  ContentDigest();
  ~ContentDigest();
  ContentDigest(const ContentDigest&) = delete;
  ContentDigest& operator=(const ContentDigest&) = delete;

  // Starts a new digest of the kind `entry` is checked by; false when the library refuses.
  [[nodiscard]] bool Init(const File& entry);
  [[nodiscard]] bool Update(const void* data, std::size_t size);
  // Ends the digest: true when what was added is the content `entry` names. `entry` must be
  // of the kind Init was given.
  [[nodiscard]] bool FinalMatches(const File& entry);
  // The same for what was added so far; the digest goes on.
  [[nodiscard]] bool PeekMatches(const File& entry) const;
  // The first 16 bytes of the digest so far (all of an MD5), which a resume journal keeps to
  // check its output by; the digest goes on. False when the library refuses.
  [[nodiscard]] bool PeekCheck(Md5Digest& check) const;

 private:
  // The whole digest so far (16 or 32 bytes), from `context` (which it ends); 0 on failure.
  [[nodiscard]] std::size_t Finish(evp_md_ctx_st* context, Sha256Digest& digest) const;
  // The same for the digest so far, which goes on.
  [[nodiscard]] std::size_t Peek(Sha256Digest& digest) const;
  [[nodiscard]] bool Matches(const Sha256Digest& digest, std::size_t size, const File& entry) const;

  evp_md_ctx_st* context_;
  bool sha256_ = false;
};

}  // namespace engine
