#pragma once
// Conversions between UTF-8 and UTF-16. Invalid input becomes U+FFFD, as the system
// converters do.
#include <string>
#include <string_view>

namespace platform {

[[nodiscard]] std::u16string Utf8ToUtf16(std::string_view utf8);
[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view utf16);

// `text` (UTF-8) with its control characters shown as "\xNN" (C0 and DEL) or "\u00NN" (C1), so
// that text from outside cannot drive a terminal (titles, clipboard, cursor). With
// `keepLineFeeds`, line feeds stay as they are.
[[nodiscard]] std::string EscapeControls(std::string_view text, bool keepLineFeeds = false);

// True when the first character of `utf8` with a direction of its own reads right to left
// (Arabic, Hebrew): the reading order of a paragraph by the Unicode rule. Digits, spaces and
// punctuation have none; a text without any reads left to right.
[[nodiscard]] bool StartsRightToLeft(std::string_view utf8);

}  // namespace platform
