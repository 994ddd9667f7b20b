#pragma once
// Locale-aware comparison of texts that ignores letter case, in the user's default locale
// (ICU collator of the default locale at secondary strength: accents count, case does not).
#include <string>
#include <string_view>

namespace platform {

// <0, 0 or >0 as a sorts before, equal to or after b. Thread-safe.
[[nodiscard]] int CompareTextIgnoreCase(std::u16string_view a, std::u16string_view b);

// A byte string whose plain byte order is the order above (equal keys for equal texts), for
// ordering many texts at once. Thread-safe.
[[nodiscard]] std::string CaseBlindSortKey(std::u16string_view text);

}  // namespace platform
