/*
 * Runs tables of texts through the rules that check single settings values. A rule returns an
 * empty optional for a text it accepts and a string for one it refuses; Check turns that into the
 * true or false of the table. The rules judge the text alone, so no file or folder is set up.
 */
#include "resources/settings_rules.h"

#include <gtest/gtest.h>

namespace {

struct RuleCase {
  std::string text;
  bool accepted;
};

void Check(std::optional<std::string> (*rule)(std::string_view),
           const std::vector<RuleCase>& cases) {
  for (const RuleCase& c : cases)
    EXPECT_EQ(!rule(c.text).has_value(), c.accepted) << '"' << c.text << '"';
}

TEST(SettingsRules, ServerAddressNeedsTheTrailingSlash) {
  Check(resources::CheckServerAddress, {{"https://h/", true},
                                        {"http://127.0.0.1:8000/game/", true},
                                        {"https://h", false},
                                        {"https://h/files.xml", false},
                                        {"", false}});
}

TEST(SettingsRules, GameProgramStaysInsideTheUpdatersFolder) {
  // Both kinds of slash separate parts, and ".." counts only as a whole part, so "a..b" and
  // "..game" pass. "system/.." never leaves the folder but names no file in it. "c:game.exe" is
  // refused without any slash, since a drive letter points away from the folder. The explicit
  // length 6 keeps the NUL byte in the last text, which would otherwise end at "game".
  Check(resources::CheckGameProgram, {{"game.bin", true},
                                      {"system/game.bin", true},
                                      {"system\\game.exe", true},
                                      {"./game", true},
                                      {"a..b/game", true},
                                      {"..game", true},
                                      {"", false},
                                      {"..", false},
                                      {"../game", false},
                                      {"system/../../game", false},
                                      {"system\\..\\..\\game", false},
                                      {"system/..", false},
                                      {"/usr/bin/game", false},
                                      {"\\\\server\\share\\game", false},
                                      {"C:\\game.exe", false},
                                      {"c:game.exe", false},
                                      {"system/", false},
                                      {std::string("game\0x", 6), false}});
}

TEST(SettingsRules, ShortcutNameIsAPlainFileName) {
  // An empty name is accepted here, unlike an empty game program.
  Check(resources::CheckShortcutName, {{"Play Vantorel", true},
                                       {"", true},
                                       {"a/b", false},
                                       {"a\\b", false},
                                       {"..", false},
                                       {".", false}});
}

TEST(SettingsRules, FlagsAreZeroOrOne) {
  Check(resources::CheckFlag,
        {{"0", true}, {"1", true}, {"", false}, {"00", false}, {"yes", false}});
}

}  // namespace
