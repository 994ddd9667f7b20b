#pragma once
// The manifest's detached signature: "files.xml.sig" beside "files.xml", the 64 raw bytes of
// the Ed25519 signature of the manifest's exact bytes. An updater that carries its operator's
// public key reads no manifest that this signature does not cover. Worker thread.
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/http_transfer.h"

namespace engine {

inline constexpr const char* kManifestSignatureName = "files.xml.sig";
inline constexpr std::size_t kManifestSignatureSize = 64;

// True when `signature` is the Ed25519 signature of exactly `manifest` by the holder of
// `publicKey` (32 raw bytes). A key or signature of any other size verifies nothing.
[[nodiscard]] bool VerifyManifestSignature(std::string_view publicKey, std::string_view manifest,
                                           std::string_view signature);

struct FetchedSignature {
  enum class Result {
    kReceived,  // `bytes` is what the server sent (at most a little more than a signature)
    kMissing,   // the server answered with an HTTP status of 300 or above
    kFailed,    // the transfer failed; `failure` says why
  };
  Result result = Result::kFailed;
  std::string bytes;
  std::string failure;
};

// Fetches the signature at `address` on the open transfer. A body longer than any signature is
// cut off (received, and then verifies nothing).
[[nodiscard]] FetchedSignature FetchManifestSignature(HttpTransfer& transfer,
                                                      const std::string& address);

}  // namespace engine
