#pragma once
// The engine's bounded path converters between UTF-8 and UTF-16. A text at or beyond the
// limit is cut to fit and a "Warning" box ("Too long: "<text>"") is shown; the cut text is
// returned all the same.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"

namespace engine {

// Room of the converters, terminating zero included.
inline constexpr std::size_t kWideLimit = 8192;
inline constexpr std::size_t kUtf8Limit = 4096;

// At most 8191 UTF-16 units.
[[nodiscard]] std::u16string Utf8ToWide(std::string_view text);
// The same, but a "Too long" warning is added to `warnings` instead of shown, for readers that
// leave the showing to their caller.
[[nodiscard]] std::u16string Utf8ToWide(std::string_view text,
                                        std::vector<platform::BoxMessage>& warnings);
// At most 4095 bytes, cut before any incomplete character.
[[nodiscard]] std::string WideToUtf8(std::u16string_view text);

}  // namespace engine
