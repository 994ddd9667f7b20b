#pragma once
// The operator's public key, which an updater carries to check the signature of the manifest
// (Ed25519). In a program file it is raw data of its own, "PUBLICKEY", holding the key's 32 raw
// bytes beside the settings record. Operators handle it as one line of text: "ed25519:"
// followed by the standard base64 of the 32 bytes, as `publish keygen` prints it, e.g.
//   ed25519:O2onvM62pC1io6jQKm8Nc2UyFXcd4kOmOsBIoYtZ2ik=
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/program_resources.h"

namespace resources {

inline constexpr std::size_t kPublicKeySize = 32;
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

// The key a program carries, as stored; nothing when it carries none. A damaged key keeps its
// wrong length, so that it verifies nothing rather than switching the check off.
[[nodiscard]] std::optional<std::string> FindPublicKey(const platform::ProgramResources& resources);

// True when a program with these resources checks manifests with `key` (raw bytes), so that
// handing over to it keeps every manifest it reads under that key. A program carries one key
// today; one that carries others besides `key` would pass too.
[[nodiscard]] bool CarriesPublicKey(const platform::ProgramResources& resources,
                                    std::string_view key);

}  // namespace resources
