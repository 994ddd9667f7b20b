#pragma once

#include <optional>
#include <string>

namespace platform {

// The file of trusted certificate authorities that this system's TLS clients use, for a libcurl
// built without one (the release for every distribution: each keeps it at its own place).
// SSL_CERT_FILE names another. nullopt where none of the known places has one. On Windows only
// SSL_CERT_FILE counts: without it libcurl's Schannel trusts the system's certificate store.
// The text is what libcurl opens: on Windows the path in the ANSI code page, not UTF-8.
std::optional<std::string> SystemCertificateBundle();

}  // namespace platform
