/*
 * Collects the message texts of both languages and the default settings texts into one list of id
 * and text, and writes that list into a resource bundle as string entries.
 */
#include "resources/string_table.h"

#include "resources/message_table.h"

namespace resources {

StringTable ShippedStringTable() {
  StringTable table;
  // Ids count up from each base until the lookup yields no text, so a gap in a language's messages
  // would end its block there.
  for (int base : {kEnglishBase, kSecondLanguageBase})
    for (int id = base; auto text = ShippedMessageString(id); ++id)
      table.emplace_back(static_cast<std::uint16_t>(id), std::move(*text));
  table.emplace_back(kDefaultServerAddressId, "https://update.example.com/vantorel/");
  table.emplace_back(kDefaultShortcutNameId, "Play Vantorel");
  table.emplace_back(kDefaultNoShortcutId, "1");
  table.emplace_back(kDefaultUnusedFlagId, "0");
  table.emplace_back(kDefaultGameProgramId, "system/vantorel");
  return table;
}

void AddShippedStrings(platform::ResourceBundle& bundle) {
  for (auto& [id, text] : ShippedStringTable()) {
    platform::ResourceEntry entry;
    entry.type = platform::ResourceType::kString;
    entry.key = platform::ResourceKey::Id(id);
    entry.data.assign(text.begin(), text.end());
    bundle.Set(std::move(entry));
  }
}

}  // namespace resources
