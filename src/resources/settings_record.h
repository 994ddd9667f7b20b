#pragma once
// The settings record an operator writes into the updater's program file (raw data 64832):
// six length-prefixed UTF-16LE texts, scrambled with a fixed 512-byte mask.
//
//   plain record := text1 | text2 | ... | text6 | ignored bytes
//   text         := u16 count n | n UTF-16 code units, little-endian
//   stored byte i = plain byte i XOR kSettingsMask[i & 0x1FF]
//
// Texts: 1 unused, 2 server address, 3 shortcut name, 4 "no shortcut" flag, 5 unused flag,
// 6 game program path. A flag is false exactly when its text is "0".
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_reader.h"

namespace resources {

inline constexpr std::uint16_t kSettingsResourceId = 64832;
inline constexpr std::size_t kSettingsMaskSize = 512;
inline constexpr std::size_t kMaxSettingsTextLength = 0xFFFF;

// The mask shared by the updater and tavrosk.
extern const std::array<std::uint8_t, kSettingsMaskSize> kSettingsMask;

// XORs every byte with the mask; the same call scrambles and unscrambles.
void ScrambleSettings(std::span<std::uint8_t> bytes);

// Reads one length-prefixed text and moves the cursor behind it; nothing when the text runs
// past the end.
[[nodiscard]] std::optional<std::u16string> ReadText(platform::ByteReader& cursor);

struct SettingsRecord {
  // Record texts 1 to 6 at indexes 0 to 5.
  std::array<std::u16string, 6> texts;

  [[nodiscard]] const std::u16string& ServerAddress() const { return texts[1]; }
  [[nodiscard]] const std::u16string& ShortcutName() const { return texts[2]; }
  [[nodiscard]] const std::u16string& NoShortcut() const { return texts[3]; }
  [[nodiscard]] const std::u16string& GameProgram() const { return texts[5]; }
};

// Unscrambles and splits a stored record; nothing when a text runs past the end, which is
// treated like a missing record.
[[nodiscard]] std::optional<SettingsRecord> ParseSettingsRecord(
    std::span<const std::uint8_t> scrambled);
// The stored (scrambled) form. Throws std::length_error for a text of more than 65535 units.
[[nodiscard]] std::vector<std::uint8_t> BuildSettingsRecord(const SettingsRecord& record);

// A flag text's value: false exactly for "0".
[[nodiscard]] bool FlagFromText(std::u16string_view text);

}  // namespace resources
