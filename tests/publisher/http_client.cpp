/*
 * Sends requests through libcurl and gathers status, body, headers and error text in one
 * HttpAnswer. Both public request calls go through Perform, where a null form body means GET. The
 * field helpers build form bodies, and FilesField compresses its list before using the same
 * encoding as RawFilesField.
 */
#include "http_client.h"

#include <curl/curl.h>

#include <memory>

#include "test_files.h"

namespace publisher_test {
namespace {

// Returning any other number than the bytes received would make libcurl abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

HttpAnswer Perform(const std::string& url, const std::string* formBody, long timeoutSeconds) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  HttpAnswer answer;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, Append);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &answer.headers);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeoutSeconds);
  if (formBody) {
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    // Without an explicit size libcurl would measure the body with strlen. It does not copy the
    // body, which must therefore outlive the transfer.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(formBody->size()));
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, formBody->c_str());
  }
  CURLcode result = curl_easy_perform(curl.get());
  if (result != CURLE_OK) answer.error = curl_easy_strerror(result);
  // The status stays 0 when no response arrived.
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

}  // namespace

HttpAnswer HttpPost(const std::string& url, const std::string& formBody, long timeoutSeconds) {
  return Perform(url, &formBody, timeoutSeconds);
}

HttpAnswer HttpGet(const std::string& url) {
  return Perform(url, nullptr, 0);
}

std::string RawFilesField(const std::string& raw) {
  char* escaped = curl_escape(raw.data(), static_cast<int>(raw.size()));
  std::string field = std::string("files=") + escaped;
  curl_free(escaped);
  return field;
}

std::string FilesField(const std::string& list) {
  return RawFilesField(Bzip2(list));
}

}  // namespace publisher_test
