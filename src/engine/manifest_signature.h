#pragma once
// The manifest's detached signatures: "files.xml.sig" beside "files.xml", one or more Ed25519
// signatures of the manifest's exact bytes, 64 raw bytes each, one after the other (one per
// signing key, so that a publication can be read by updaters that carry an older or a newer
// key). An updater that carries public keys reads no manifest that one of these signatures does
// not cover under one of its keys. Worker thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/http_transfer.h"

namespace engine {

inline constexpr const char* kManifestSignatureName = "files.xml.sig";
inline constexpr std::size_t kManifestSignatureSize = 64;
// A signature file holds 1 to this many signatures.
inline constexpr std::size_t kMaxManifestSignatures = 8;

// True when `signature` is the Ed25519 signature of exactly `manifest` by the holder of
// `publicKey` (32 raw bytes). A key or signature of any other size verifies nothing.
[[nodiscard]] bool VerifyManifestSignature(std::string_view publicKey, std::string_view manifest,
                                           std::string_view signature);

// The position in `publicKeys` of the first key under which one of the signatures in
// `signatures` (the whole signature file) verifies `manifest`; nothing when none does. A file
// that is not 1 to kMaxManifestSignatures whole signatures verifies nothing.
[[nodiscard]] std::optional<std::size_t> VerifyManifestSignatures(
    const std::vector<std::string>& publicKeys, std::string_view manifest,
    std::string_view signatures);

struct [[nodiscard]] FetchedSignature {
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
