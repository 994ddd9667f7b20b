#include "platform/certificates.h"

namespace platform {

// Windows' own TLS (Schannel) checks against the system's certificate store.
std::optional<std::string> SystemCertificateBundle() {
  return std::nullopt;
}

}  // namespace platform
