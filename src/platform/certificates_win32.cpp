#include <windows.h>

#include <string>

#include "platform/certificates.h"

namespace platform {
namespace {

// `wide` in the ANSI code page, or nothing where a character has no place there (a best-fit
// stand-in could name another file).
std::optional<std::string> AnsiText(const std::wstring& wide) {
  const int length = static_cast<int>(wide.size());
  // A system whose ANSI code page is UTF-8 spells every path, and takes neither the flag nor
  // the lost-character report.
  const bool utf8 = ::GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL lost = FALSE;
  BOOL* const report = utf8 ? nullptr : &lost;
  const int needed =
      ::WideCharToMultiByte(CP_ACP, flags, wide.data(), length, nullptr, 0, nullptr, report);
  if (needed <= 0 || lost) return std::nullopt;
  std::string text(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_ACP, flags, wide.data(), length, text.data(), needed, nullptr, report);
  return text;
}

}  // namespace

// Windows' own TLS (Schannel) checks against the system's certificate store. SSL_CERT_FILE, the
// name TLS libraries honour on every system, names a file of authorities to trust instead: a
// private authority an operator tests with. libcurl opens it with the ANSI file calls, so the
// path is handed over in the ANSI code page; where that cannot spell it, in its short form
// (8.3 names, where the volume keeps them). A path neither can spell becomes "?", which names
// no file: nothing is trusted then, rather than a file of another name.
std::optional<std::string> SystemCertificateBundle() {
  const wchar_t* chosen = ::_wgetenv(L"SSL_CERT_FILE");
  if (!chosen || !*chosen) return std::nullopt;
  const std::wstring path = chosen;
  if (auto ansi = AnsiText(path)) return ansi;
  std::wstring brief(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetShortPathNameW(path.c_str(), brief.data(), static_cast<DWORD>(brief.size()));
    if (length == 0) break;
    if (length < brief.size()) {
      brief.resize(length);
      if (auto ansi = AnsiText(brief)) return ansi;
      break;
    }
    brief.resize(length);
  }
  return std::string("?");
}

}  // namespace platform
