#pragma once
// Conversions between UTF-8 and UTF-16. Invalid input becomes U+FFFD, as the system
// converters do.
#include <string>
#include <string_view>

namespace platform {

[[nodiscard]] std::u16string Utf8ToUtf16(std::string_view utf8);
[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace platform
