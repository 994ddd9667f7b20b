/*
 * Runs transfers on one reusable libcurl handle. Open comes first; Prepare then sets the handle up
 * afresh and must precede each Perform, since the callback context and guard it stores belong to
 * the caller and have to live until Perform returns. GetCapped does both with a receiver on its
 * own stack, which collects the body up to a limit.
 */
#include "engine/http_transfer.h"

#include "platform/certificates.h"
#include "platform/exception.h"

namespace engine {
namespace {

// The certificate bundle to name to libcurl: none when libcurl has its own (a distribution's
// build does), else the system's (the release for every distribution is built without one).
const std::optional<std::string>& CertificateBundleFor(CURL* handle) {
  // Worked out once, with the first handle that gets here, and shared by all later transfers.
  static const std::optional<std::string> bundle = [&]() -> std::optional<std::string> {
    char* builtIn = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &builtIn) == CURLE_OK && builtIn) return {};
    if (curl_easy_getinfo(handle, CURLINFO_CAPATH, &builtIn) == CURLE_OK && builtIn) return {};
    return platform::SystemCertificateBundle();
  }();
  return bundle;
}

}  // namespace

bool HttpTransfer::Open() {
  handle_ = NewCurlEasy();
  return handle_ != nullptr;
}

void HttpTransfer::Prepare(const std::string& url, curl_write_callback writer, void* context,
                           CallbackGuard& guard) {
  CURL* handle = handle_.get();
  // Drops the options of the previous transfer, but libcurl keeps its open connections for reuse.
  curl_easy_reset(handle);
  url_ = url;
  guard_ = &guard;
  curl_easy_setopt(handle, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writer);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, context);
  if (const auto& bundle = CertificateBundleFor(handle))
    curl_easy_setopt(handle, CURLOPT_CAINFO, bundle->c_str());
  if (options_.skipPeerVerification) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
  if (options_.skipHostVerification) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_);
  // Several threads use libcurl; time-outs must not rely on signals.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // A server that sends nothing, or next to nothing, for this long ends the transfer as failed.
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, options_.stallSeconds);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kMinimumBytesPerSecond);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, options_.stallSeconds);
}

CURLcode HttpTransfer::Perform() {
  // Emptied first, so that ErrorText cannot show the text of an earlier transfer.
  error_[0] = '\0';
  const CURLcode result = curl_easy_perform(handle_.get());
  // An exception must not pass through libcurl's C code, so the guard keeps it until the call is
  // over; it takes precedence over the result.
  if (guard_) guard_->RethrowKept();
  return result;
}

std::string HttpTransfer::ErrorText(CURLcode result) const {
  return error_[0] ? error_ : curl_easy_strerror(result);
}

std::string EscapeUrl(std::string_view text) {
  char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  PLATFORM_CHECK(escaped != nullptr, "DownloaderThread");
  std::string result = escaped;
  curl_free(escaped);
  return result;
}

CappedBody GetCapped(HttpTransfer& transfer, const std::string& url, std::size_t most) {
  struct Receiver {
    CappedBody& body;
    std::size_t most;
    CallbackGuard guard;
  };
  CappedBody body;
  Receiver receiver{body, most, {}};
  const curl_write_callback write = [](char* data, std::size_t size, std::size_t count,
                                       void* context) {
    auto& into = *static_cast<Receiver*>(context);
    const std::size_t bytes = size * count;
    return into.guard.Run([&]() -> std::size_t {
      // With a limit of 10 and 8 bytes held, a block of 3 is refused whole, as 11 exceeds 10;
      // exactly 10 still fits.
      if (into.body.bytes.size() + bytes > into.most) {
        into.body.cutOff = true;
        // Taking fewer bytes than were offered makes libcurl end the transfer with a write error,
        // so a cut-off body also has a failed result.
        return 0;
      }
      into.body.bytes.append(data, bytes);
      return bytes;
    });
  };
  transfer.Prepare(url, write, &receiver, receiver.guard);
  body.result = transfer.Perform();
  curl_easy_getinfo(transfer.handle(), CURLINFO_RESPONSE_CODE, &body.status);
  return body;
}

}  // namespace engine
