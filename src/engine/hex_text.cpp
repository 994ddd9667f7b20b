/*
 * Writes the high four bits of each byte, then the low four: 0xA5 becomes "a5".
 */
#include "engine/hex_text.h"

namespace engine {

std::string HexText(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

}  // namespace engine
