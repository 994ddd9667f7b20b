#pragma once

#include <optional>
#include <string>

namespace platform {

// The file of trusted certificate authorities that this system's TLS clients use, for a libcurl
// built without one (the release for every distribution: each keeps it at its own place).
// SSL_CERT_FILE names another. nullopt where none of the known places has one.
std::optional<std::string> SystemCertificateBundle();

}  // namespace platform
