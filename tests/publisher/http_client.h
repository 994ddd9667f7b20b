#pragma once
// Plain HTTP requests through libcurl, made the way the updater makes them.
#include <string>

namespace publisher_test {

struct HttpAnswer {
  long status = 0;
  std::string body;
  std::string error;    // libcurl's description when the transfer failed
  std::string headers;  // the header lines as received, "Name: value\r\n" each
};

// POST with `formBody` as CURLOPT_POSTFIELDS (an ordinary form submission). A transfer that
// takes longer than `timeoutSeconds` (0: no limit) fails.
[[nodiscard]] HttpAnswer HttpPost(const std::string& url, const std::string& formBody,
                                  long timeoutSeconds = 0);
[[nodiscard]] HttpAnswer HttpGet(const std::string& url);

// The batch form body of the updater: "files=" + percent-encoded bzip2 of `list`.
[[nodiscard]] std::string FilesField(const std::string& list);
// "files=" + percent-encoded `raw`, for hostile bodies.
[[nodiscard]] std::string RawFilesField(const std::string& raw);

}  // namespace publisher_test
