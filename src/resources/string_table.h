#pragma once
// The string table every updater program carries: the message table in both languages
// (ids 0-21 and 100-121) and the default settings texts (ids 64833-64837) that a
// configuration tool may offer for record texts 2 to 6.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/resource_bundle.h"

namespace resources {

inline constexpr std::uint16_t kDefaultServerAddressId = 64833;
inline constexpr std::uint16_t kDefaultShortcutNameId = 64834;
inline constexpr std::uint16_t kDefaultNoShortcutId = 64835;
inline constexpr std::uint16_t kDefaultUnusedFlagId = 64836;
inline constexpr std::uint16_t kDefaultGameProgramId = 64837;

using StringTable = std::vector<std::pair<std::uint16_t, std::string>>;

// The shipped strings, by id.
[[nodiscard]] StringTable ShippedStringTable();

// Puts every shipped string into the bundle, replacing strings of the same id.
void AddShippedStrings(platform::ResourceBundle& bundle);

}  // namespace resources
