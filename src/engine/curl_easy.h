#pragma once
// Owning handles of libcurl: an easy handle, a header list.
#include <curl/curl.h>

#include <memory>

namespace engine {

struct CurlEasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

struct CurlSlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
// Owning list of request headers.
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistFree>;

[[nodiscard]] inline CurlEasy NewCurlEasy() {
  return CurlEasy(curl_easy_init());
}

}  // namespace engine
