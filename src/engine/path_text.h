#pragma once
// The engine's bounded path converters between UTF-8 and UTF-16, unlike platform/text.h's: a
// text at or beyond the limit is cut to fit and PathTooLong is reported; the cut text is
// returned all the same.
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/events.h"

namespace engine {

// Room of the converters, terminating zero included.
inline constexpr std::size_t kWideLimit = 8192;
inline constexpr std::size_t kUtf8Limit = 4096;

// At most 8191 UTF-16 units.
[[nodiscard]] std::u16string BoundedUtf16(std::string_view text, EventSink& events);
// At most 4095 bytes, cut before any incomplete character.
[[nodiscard]] std::string BoundedUtf8(std::u16string_view text, EventSink& events);

}  // namespace engine
