#include <stdlib.h>

#include "platform/certificates.h"
#include "platform/text.h"

namespace platform {

// Windows' own TLS (Schannel) checks against the system's certificate store. SSL_CERT_FILE, the
// name TLS libraries honour on every system, names a file of authorities to trust instead: a
// private authority an operator tests with. libcurl opens it with the ANSI file calls, so its
// path must be one the ANSI code page can spell.
std::optional<std::string> SystemCertificateBundle() {
  if (const wchar_t* chosen = ::_wgetenv(L"SSL_CERT_FILE"); chosen && *chosen)
    return Utf16ToUtf8(reinterpret_cast<const char16_t*>(chosen));
  return std::nullopt;
}

}  // namespace platform
