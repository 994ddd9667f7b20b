#include <array>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/certificates.h"

namespace platform {

std::optional<std::string> SystemCertificateBundle() {
  // The name TLS libraries honour for a bundle the user chose.
  if (const char* chosen = std::getenv("SSL_CERT_FILE"); chosen && *chosen) return chosen;
  // Debian and Ubuntu, Fedora and RHEL, openSUSE, older RHEL and CentOS, Alpine and the BSDs.
  static constexpr std::array kKnownPlaces = {
      "/etc/ssl/certs/ca-certificates.crt",
      "/etc/pki/tls/certs/ca-bundle.crt",
      "/etc/ssl/ca-bundle.pem",
      "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
      "/etc/ssl/cert.pem",
  };
  for (const char* place : kKnownPlaces) {
    std::error_code error;
    if (std::filesystem::is_regular_file(place, error)) return place;
  }
  return std::nullopt;
}

}  // namespace platform
