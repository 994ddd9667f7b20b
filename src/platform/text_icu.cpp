/*
 * Converts between UTF-8 and UTF-16 with ICU by filling a buffer of worst-case size in one call
 * and cutting it to the length ICU reports; the direction test converts first and asks ICU for the
 * first strong character.
 */
#include <unicode/ubidi.h>
#include <unicode/ustring.h>

#include "platform/exception.h"
#include "platform/text.h"

namespace platform {

std::u16string Utf8ToUtf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  // UTF-16 never needs more units than UTF-8 has bytes.
  std::u16string out(utf8.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                       &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                       &status);
  PLATFORM_CHECK(U_SUCCESS(status), "text");
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  if (utf16.empty()) return {};
  // A unit needs at most three bytes, and a surrogate pair, two units, only four; U+20AC fills its
  // three exactly.
  std::string out(utf16.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                     reinterpret_cast<const UChar*>(utf16.data()),
                     static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &status);
  PLATFORM_CHECK(U_SUCCESS(status), "text");
  out.resize(static_cast<std::size_t>(length));
  return out;
}

bool StartsRightToLeft(std::string_view utf8) {
  const std::u16string text = Utf8ToUtf16(utf8);
  // Text without a strong character yields UBIDI_NEUTRAL, hence false.
  return ubidi_getBaseDirection(reinterpret_cast<const UChar*>(text.data()),
                                static_cast<int32_t>(text.size())) == UBIDI_RTL;
}

}  // namespace platform
