#pragma once
// An MD5 digest in progress (OpenSSL EVP). Failures of the library are assertions that name
// the call and the unit.
#include <cstddef>
#include <memory>

#include "engine/file_record.h"

struct evp_md_ctx_st;

namespace engine {

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  // Starts a new digest; false when the library refuses.
  [[nodiscard]] bool Init();
  [[nodiscard]] bool Update(const void* data, std::size_t size);
  [[nodiscard]] bool Final(Md5Digest& digest);
  // The digest of what was added so far; the digest goes on.
  [[nodiscard]] bool Peek(Md5Digest& digest) const;

 private:
  evp_md_ctx_st* context_;
};

}  // namespace engine
