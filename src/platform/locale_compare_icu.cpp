#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <cstring>
#include <memory>

#include "platform/exception.h"
#include "platform/locale_compare.h"

namespace platform {
namespace {

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

// A collator is not safe to share between threads, so every thread opens its own.
UCollator* ThreadCollator() {
  thread_local CollatorPtr collator = [] {
    // The POSIX locale's collation orders by code point, letter case included; a user
    // without a locale gets the language-neutral order instead.
    const char* locale = uloc_getDefault();
    if (std::strcmp(locale, "en_US_POSIX") == 0) locale = "";
    UErrorCode status = U_ZERO_ERROR;
    CollatorPtr opened(ucol_open(locale, &status));
    PLATFORM_CHECK(U_SUCCESS(status) && opened, "locale_compare");
    ucol_setStrength(opened.get(), UCOL_SECONDARY);
    return opened;
  }();
  return collator.get();
}

}  // namespace

int CompareTextIgnoreCase(std::u16string_view a, std::u16string_view b) {
  UCollationResult result = ucol_strcoll(
      ThreadCollator(), reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
      reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()));
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::string CaseBlindSortKey(std::u16string_view text) {
  UCollator* collator = ThreadCollator();
  const UChar* chars = reinterpret_cast<const UChar*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::string key(text.size() * 4 + 16, '\0');
  int32_t needed = ucol_getSortKey(collator, chars, length, reinterpret_cast<uint8_t*>(key.data()),
                                   static_cast<int32_t>(key.size()));
  if (needed > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(needed));
    needed =
        ucol_getSortKey(collator, chars, length, reinterpret_cast<uint8_t*>(key.data()), needed);
  }
  // The key ends with a zero byte that carries no order.
  key.resize(needed > 0 ? static_cast<std::size_t>(needed - 1) : 0);
  return key;
}

}  // namespace platform
