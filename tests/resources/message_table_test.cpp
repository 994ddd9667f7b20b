/*
 * Checks how message texts are read from a program's string table and what replaces those it
 * lacks. A message's string id is a language base plus its number; loading counts up from the base
 * and ends at the first gap, so the length of the list tells which numbers were found. MessageText
 * then takes a text from that list or, past its end, from the shipped texts. The tests start from
 * the shipped strings and remove or replace single ids before loading.
 */
#include "resources/message_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "resources/string_table.h"

namespace {

platform::ProgramResources ShippedStrings() {
  platform::ResourceBundle bundle;
  resources::AddShippedStrings(bundle);
  return platform::ProgramResources(std::move(bundle));
}

TEST(MessageTable, ShippedStringTableHoldsBothLanguagesAndTheDefaultTexts) {
  platform::ProgramResources strings = ShippedStrings();
  for (int base : {resources::kEnglishBase, resources::kSecondLanguageBase})
    EXPECT_EQ(resources::LoadMessageTable(base, strings), resources::ShippedMessageTable(base));
  EXPECT_EQ(resources::LoadMessageTable(0, strings).size(), 26u);
  EXPECT_EQ(resources::LoadMessageTable(100, strings)[4],
            "\xd8\xaa\xd8\xad\xd9\x85\xd9\x8a\xd9\x84 %s");
  EXPECT_TRUE(resources::LoadMessageTable(200, strings).empty());
  EXPECT_FALSE(strings.FindString(64832));
  EXPECT_EQ(strings.FindString(64834), "Play Vantorel");
  // A result of 0 from rfind with start position 0 means that the text begins with this prefix.
  EXPECT_EQ(strings.FindString(64837)->rfind("system/", 0), 0u);
  EXPECT_EQ(strings.FindString(64833)->back(), '/');
}

TEST(MessageTable, StopsAtTheFirstEmptyOrMissingString) {
  for (bool remove : {false, true}) {
    platform::ResourceBundle bundle;
    resources::AddShippedStrings(bundle);
    // Id 105 is message 5 of base 100, so messages 0 to 4 remain and the size is 5. The table at
    // base 0 must keep its 26 entries.
    const platform::ResourceKey five = platform::ResourceKey::Id(105);
    if (remove)
      bundle.Remove(platform::ResourceType::kString, five);
    else
      bundle.Set({platform::ResourceType::kString, five, {}});
    platform::ProgramResources strings(std::move(bundle));
    EXPECT_EQ(resources::LoadMessageTable(100, strings).size(), 5u) << remove;
    EXPECT_EQ(resources::LoadMessageTable(0, strings).size(), 26u) << remove;
  }
}

TEST(MessageTable, AMessageAProgramsTableLacksComesFromTheShippedTexts) {
  // Programs whose string tables were written before message 18, 19, 20, 22 or 23 was added.
  const std::vector<int> added = {
      resources::kMsgAlreadyRunning,       resources::kMsgNoDiskSpace,
      resources::kMsgManifestNotSigned,    resources::kMsgManifestSignatureWrong,
      resources::kMsgSelfUpdateKeyMissing, resources::kMsgManifestRolledBack,
      resources::kMsgManifestExpired,      resources::kMsgManifestForAnotherGame};
  for (int firstMissing :
       {resources::kMsgAlreadyRunning, resources::kMsgNoDiskSpace, resources::kMsgManifestNotSigned,
        resources::kMsgSelfUpdateKeyMissing, resources::kMsgManifestRolledBack}) {
    for (int base : {resources::kEnglishBase, resources::kSecondLanguageBase}) {
      SCOPED_TRACE(std::to_string(base) + " without " + std::to_string(firstMissing));
      platform::ResourceBundle bundle;
      resources::AddShippedStrings(bundle);
      // Removes the run from the first missing message to the last added one, which relies on
      // `added` being in ascending order. With 20 as the first missing message, base + 20 to base
      // + 25 go and 20 messages load.
      for (int n = firstMissing; n <= added.back(); ++n)
        bundle.Remove(platform::ResourceType::kString,
                      platform::ResourceKey::Id(static_cast<std::uint16_t>(base + n)));
      bundle.Set({platform::ResourceType::kString,
                  platform::ResourceKey::Id(static_cast<std::uint16_t>(base + 16)),
                  {'o', 'w', 'n'}});
      const resources::MessageList messages =
          resources::LoadMessageTable(base, platform::ProgramResources(std::move(bundle)));
      ASSERT_EQ(messages.size(), static_cast<std::size_t>(firstMissing));
      for (int n : added)
        EXPECT_EQ(resources::MessageText(messages, base, n),
                  resources::ShippedMessageString(base + n))
            << n;
      // The program's own text wins over the shipped one as long as the loaded list reaches its
      // number. Number 26 is past the shipped texts too and gives an empty string.
      EXPECT_EQ(resources::MessageText(messages, base, resources::kMsgFileInUse), "own");
      EXPECT_EQ(resources::MessageText(messages, base, 26), "");
    }
  }
}

}  // namespace
