#pragma once
// One libcurl easy handle with the options every transfer of a run shares: TLS switches, the
// stall limit, no signals, an error text. Worker thread.
#include <curl/curl.h>

#include <string>

#include "engine/callback_guard.h"
#include "engine/curl_easy.h"

namespace engine {

// Below this rate a transfer is as good as stalled: a server that drips a few bytes a second
// would otherwise hold a run for ever.
inline constexpr long kMinimumBytesPerSecond = 1024;

struct TransferOptions {
  bool skipPeerVerification = false;
  bool skipHostVerification = false;
  // A transfer that receives nothing for this many seconds, or less than
  // kMinimumBytesPerSecond on average over this many seconds, fails.
  long stallSeconds = 60;
};

class HttpTransfer {
 public:
  explicit HttpTransfer(TransferOptions options) : options_(options) {}

  // Creates the handle; false when libcurl cannot.
  [[nodiscard]] bool Open();
  [[nodiscard]] bool IsOpen() const { return handle_ != nullptr; }
  void Close() { handle_.reset(); }
  [[nodiscard]] const TransferOptions& options() const { return options_; }

  // Clears the handle's options, then sets `url`, the writer and its context (whose guard
  // `guard` is) and the shared options. The handle must be open.
  void Prepare(const std::string& url, curl_write_callback writer, void* context,
               CallbackGuard& guard);
  // For options beyond the shared ones (POST, header callback).
  [[nodiscard]] CURL* handle() const { return handle_.get(); }

  // Performs the prepared transfer; an exception raised inside a callback comes out here.
  [[nodiscard]] CURLcode Perform();
  // The request address of the prepared transfer.
  [[nodiscard]] const std::string& url() const { return url_; }
  // Why the last transfer failed: libcurl's detailed text, or its text for `result`.
  [[nodiscard]] std::string ErrorText(CURLcode result) const;

 private:
  TransferOptions options_;
  CurlEasy handle_;
  std::string url_;
  CallbackGuard* guard_ = nullptr;
  char error_[CURL_ERROR_SIZE] = {};
};

// A small body fetched whole into memory: past `most` bytes the transfer is cut off (`cutOff`),
// so a server cannot make it hold more.
struct CappedBody {
  CURLcode result = CURLE_OK;
  long status = 0;  // the HTTP status, 0 when none came
  bool cutOff = false;
  std::string bytes;
};
// GETs `url` with `transfer` (open) into a CappedBody of at most `most` bytes.
[[nodiscard]] CappedBody GetCapped(HttpTransfer& transfer, const std::string& url,
                                   std::size_t most);

// `text` percent-encoded for a request address.
[[nodiscard]] std::string EscapeUrl(std::string_view text);

}  // namespace engine
