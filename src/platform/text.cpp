/*
 * Replaces control characters in UTF-8 text with visible hex escapes in one pass over its bytes,
 * copying all others unchanged.
 */
#include "platform/text.h"

namespace platform {

std::string EscapeControls(std::string_view text, bool keepLineFeeds) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if ((c < 0x20 && !(c == '\n' && keepLineFeeds)) || c == 0x7F) {
      shown += "\\x";
      shown += kDigits[c >> 4];
      shown += kDigits[c & 15];
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      shown += "\\u00";
      shown += kDigits[next >> 4];
      shown += kDigits[next & 15];
      ++i;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

}  // namespace platform
