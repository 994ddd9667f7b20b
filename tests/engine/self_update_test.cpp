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

TEST(UpdateBatch, LinesInOrder) {
  EXPECT_EQ(UpdateBatchLines(4242, "updater.exe", "updater.exe", true),
            (std::vector<std::string>{"@echo off", "chcp 65001", "taskkill /PID 4242",
                                      "ping 127.0.0.1 -n 3 > nul", "del \"updater.exe\"",
                                      "ren \"updater.exe.new\" \"updater.exe\"",
                                      "start \"\" \"updater.exe\"", "del update.bat"}));
  // A path in a folder gets cmd's separator; the restarted program gets its arguments, each
  // between double quotes, blanks, parentheses and "&" included.
  EXPECT_EQ(UpdateBatchLines(7, "updater-cli.exe", "bin/updater-cli.exe", false,
                             {"--dir", "C:/Games/\xd8\xb9 (x86) & more"}),
            (std::vector<std::string>{
                "@echo off", "chcp 65001", "taskkill /PID 7", "ping 127.0.0.1 -n 3 > nul",
                "del \"updater-cli.exe\"",
                "start \"\" \"bin\\updater-cli.exe\" \"--dir\" \"C:/Games/\xd8\xb9 (x86) & more\"",
                "del update.bat"}));
}

TEST(UpdateBatch, OnlyArgumentsThatStayOneWordBetweenQuotes) {
  struct {
    const char* text;
    bool safe;
  } cases[] = {
      {"C:/Games/my game (2)", true},
      {"a & b | c ^ d", true},
      {"\xc3\xa9t\xc3\xa9", true},
      {"a\"b", false},
      {"100%", false},
      {"%PATH%", false},
      {"a\r\nb", false},
      {"a\tb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBatchSafe(c.text), c.safe) << c.text;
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
