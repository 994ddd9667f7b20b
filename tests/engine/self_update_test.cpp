#include "engine/self_update.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(UpdateScript, LinesInOrder) {
  // The old program is never deleted before the new one has its name: mv replaces it in one
  // step, and where mv fails the old one stays and nothing is started.
  EXPECT_EQ(
      UpdateScriptLines(4242, "updater", "updater", true),
      (std::vector<std::string>{
          "#!/bin/sh", "kill -TERM 4242", "sleep 2",
          "mv -f -- \"updater.new\" \"updater\" || { rm -f update.sh; exit 1; }",
          "chmod +x -- \"updater\"", "nohup \"./updater\" >/dev/null 2>&1 &", "rm -f update.sh"}));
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
  // The old program is put aside, not deleted, until the new one has its name, and put back
  // when the rename fails; a few tries a second apart, and nothing started after the last.
  EXPECT_EQ(UpdateBatchLines(4242, "updater.exe", "updater.exe", true),
            (std::vector<std::string>{
                "@echo off",
                "chcp 65001",
                "taskkill /PID 4242",
                "ping 127.0.0.1 -n 3 > nul",
                "if exist \"updater.exe.old\" del \"updater.exe.old\"",
                "set tries=0",
                ":swap",
                "ren \"updater.exe\" \"updater.exe.old\"",
                "if not exist \"updater.exe\" ren \"updater.exe.new\" \"updater.exe\"",
                "if not exist \"updater.exe\" ren \"updater.exe.old\" \"updater.exe\"",
                "if not exist \"updater.exe.new\" if exist \"updater.exe.old\" goto run",
                "set /a tries+=1",
                "if %tries% lss 5 ping 127.0.0.1 -n 2 > nul",
                "if %tries% lss 5 goto swap",
                "goto done",
                ":run",
                "del \"updater.exe.old\"",
                "start \"\" \"updater.exe\"",
                ":done",
                "del update.bat",
            }));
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

TEST(UpdateBatch, ArgumentsReadBackAsTheCRuntimeParsesThem) {
  // Backslashes stand for themselves except before a double quote: those before the closing
  // one are doubled, or the C runtime would read an escaped quote and run the words together.
  struct {
    const char* argument;
    const char* written;
  } cases[] = {
      {"C:\\Games\\", "\"C:\\Games\\\\\""},
      {"\\\\server\\share\\\\", "\"\\\\server\\share\\\\\\\\\""},
      {"C:\\Games\\x", "\"C:\\Games\\x\""},
      {"a\\b c", "\"a\\b c\""},
      {"", "\"\""},
      {"\\", "\"\\\\\""},
  };
  for (const auto& c : cases) {
    const auto lines = UpdateBatchLines(7, "u.exe", "u.exe", false, {c.argument, "--next"});
    EXPECT_EQ(lines[5], std::string("start \"\" \"u.exe\" ") + c.written + " \"--next\"")
        << c.argument;
  }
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
