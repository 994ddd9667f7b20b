#include <windows.h>

#include <climits>

#include "platform/exception.h"
#include "platform/locale_compare.h"

namespace platform {
namespace {

// The user's locale at the strength of the ICU build: accents count, letter case does not.
constexpr DWORD kFlags = NORM_IGNORECASE;

int Length(std::u16string_view text) {
  PLATFORM_CHECK(text.size() <= INT_MAX, "locale_compare");
  return static_cast<int>(text.size());
}

const wchar_t* Chars(std::u16string_view text) {
  return reinterpret_cast<const wchar_t*>(text.data());
}

}  // namespace

int CompareTextIgnoreCase(std::u16string_view a, std::u16string_view b) {
  const int result = ::CompareStringEx(LOCALE_NAME_USER_DEFAULT, kFlags, Chars(a), Length(a),
                                       Chars(b), Length(b), nullptr, nullptr, 0);
  PLATFORM_CHECK(result != 0, "locale_compare");
  return result - CSTR_EQUAL;
}

std::string CaseBlindSortKey(std::u16string_view text) {
  if (text.empty()) return {};  // LCMapStringEx refuses an empty text; it sorts first
  // LCMapStringEx's sort key orders as CompareStringEx does with the same flags.
  const int needed = ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY | kFlags, Chars(text),
                                     Length(text), nullptr, 0, nullptr, nullptr, 0);
  PLATFORM_CHECK(needed > 0, "locale_compare");
  std::string key(static_cast<std::size_t>(needed), '\0');
  ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY | kFlags, Chars(text), Length(text),
                  reinterpret_cast<wchar_t*>(key.data()), needed, nullptr, nullptr, 0);
  // The key ends with a zero byte that carries no order.
  if (!key.empty() && key.back() == '\0') key.pop_back();
  return key;
}

}  // namespace platform
