#pragma once
// Owning handle of a libcurl easy handle.
#include <curl/curl.h>

#include <memory>

namespace engine {

struct CurlEasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

[[nodiscard]] inline CurlEasy NewCurlEasy() {
  return CurlEasy(curl_easy_init());
}

}  // namespace engine
