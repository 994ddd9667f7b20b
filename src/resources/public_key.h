#pragma once
// The operator's public keys, which an updater carries to check the signature of the manifest
// (Ed25519). In a program file they are raw data of their own, "PUBLICKEY", beside the settings
// record: the keys' 32 raw bytes each, one after the other, 1 to kMaxPublicKeys of them (more
// than one while the operator moves from one key to the next). Operators handle a key as one
// line of text: "ed25519:" followed by the standard base64 of the 32 bytes, as `publish keygen`
// prints it, e.g.
//   ed25519:O2onvM62pC1io6jQKm8Nc2UyFXcd4kOmOsBIoYtZ2ik=
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program_resources.h"

namespace resources {

inline constexpr std::size_t kPublicKeySize = 32;
inline constexpr std::size_t kMaxPublicKeys = 8;
inline constexpr const char* kPublicKeyResourceName = "PUBLICKEY";
inline constexpr std::string_view kPublicKeyTextPrefix = "ed25519:";
// What the tools say about a text that is not a key.
inline constexpr const char* kPublicKeyTextForm =
    "not a public key: expected \"ed25519:\" and the base64 of 32 bytes, as publish keygen "
    "prints it";

// The 32 raw bytes of a key text; nothing for any other text (blanks around it, another
// prefix, a length other than 32 bytes, base64 not in its one canonical form).
[[nodiscard]] std::optional<std::string> ParsePublicKeyText(std::string_view text);
// The text of a key of 32 raw bytes.
[[nodiscard]] std::string PublicKeyText(std::string_view key);

// The keys a program carries (raw bytes), in their stored order; empty when it carries none.
// A damaged "PUBLICKEY" (empty, not a whole number of keys, more than kMaxPublicKeys) is one
// key: the stored bytes, whose wrong length verifies nothing, so that damage never switches the
// check off.
[[nodiscard]] std::vector<std::string> FindPublicKeys(const platform::ProgramResources& resources);

// The raw data "PUBLICKEY" for `keys`; nothing unless they are 1 to kMaxPublicKeys keys of
// kPublicKeySize bytes each.
[[nodiscard]] std::optional<std::string> JoinPublicKeys(const std::vector<std::string>& keys);

// True when a program with these resources checks manifests with `key` (raw bytes) among the
// keys it carries, so that handing over to it keeps every manifest it reads under that key.
[[nodiscard]] bool CarriesPublicKey(const platform::ProgramResources& resources,
                                    std::string_view key);

}  // namespace resources
