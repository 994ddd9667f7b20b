#pragma once
// An MD5 digest being computed (OpenSSL EVP), finished as 32 lower-case hexadecimal digits.
#include <cstddef>
#include <string>

struct evp_md_ctx_st;

namespace publisher {

class Md5Digest {
 public:
  Md5Digest();
  ~Md5Digest();
  Md5Digest(const Md5Digest&) = delete;
  Md5Digest& operator=(const Md5Digest&) = delete;

  void Update(const void* data, std::size_t size);
  // The digest of everything given so far; the object cannot be updated afterwards.
  [[nodiscard]] std::string FinishHex();

 private:
  evp_md_ctx_st* context_;
};

}  // namespace publisher
