#include "engine/self_update.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(UpdateScript, LinesInOrder) {
  EXPECT_EQ(
      UpdateScriptLines(4242, "updater", "updater", true),
      (std::vector<std::string>{"#!/bin/sh", "kill -TERM 4242", "sleep 2", "rm -f -- \"updater\"",
                                "mv -f -- \"updater.new\" \"updater\"", "chmod +x -- \"updater\"",
                                "nohup \"./updater\" >/dev/null 2>&1 &", "rm -f update.sh"}));
  // Without a ".new" file the new program already has its name; a name beginning with "-" is
  // no option; the restarted program gets its arguments as single words.
  EXPECT_EQ(UpdateScriptLines(7, "-Updater", "bin/my updater", false,
                              {"--dir", "/games/it's mine", "$(rm -rf ~)"}),
            (std::vector<std::string>{
                "#!/bin/sh", "kill -TERM 7", "sleep 2", "rm -f -- \"-Updater\"",
                "chmod +x -- \"bin/my updater\"",
                "nohup \"./bin/my updater\" '--dir' '/games/it'\\''s mine' '$(rm -rf ~)' "
                ">/dev/null 2>&1 &",
                "rm -f update.sh"}));
}

TEST(UpdateScript, OnlyNamesThatCannotChangeTheCommands) {
  struct {
    const char* name;
    bool safe;
  } cases[] = {
      {"updater", true},     {"my updater (2).bin", true},
      {"bin/updater", true}, {"\xc3\xa9t\xc3\xa9", true},
      {"a\"b", false},       {"100%", false},
      {"a$HOME", false},     {"a`id`", false},
      {"a\\b", false},       {"a\nrm -rf x", false},
      {"a\rb", false},       {"a\tb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsScriptSafe(c.name), c.safe) << c.name;
}

}  // namespace
}  // namespace engine
