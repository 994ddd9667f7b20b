// tavrosk: shows and writes the settings record inside an updater program file.
//
//   tavrosk show PROGRAM
//   tavrosk set PROGRAM [--server URL] [--shortcut NAME] [--game PATH] [--no-shortcut 0|1]
//                       [--public-key ed25519:...]...
//
// An option left out takes the program's own default text for it (string table 64833-64837);
// without one it is an error. The public keys are a resource of their own beside the record:
// the keys given replace those the program carries; left out, the program keeps the keys it
// has (or stays without any). Record texts 1 and 5 are written empty and "0". A signed Windows
// program is shown but not changed: configure it first, then sign it. Exit status: 0 done,
// 1 refused or failed, 2 usage.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apps/cli/utf8_main.h"
#include "platform/program_resources.h"
#include "platform/text.h"
#include "resources/public_key.h"
#include "resources/settings_record.h"
#include "resources/settings_rules.h"
#include "resources/settings_writer.h"
#include "resources/string_table.h"

namespace {

struct SetOptions {
  std::optional<std::string> server;
  std::optional<std::string> shortcut;
  std::optional<std::string> game;
  std::optional<std::string> noShortcut;
  std::vector<std::string> publicKeys;
};

int Fail(const std::string& text) {
  std::fprintf(stderr, "tavrosk: %s\n", text.c_str());
  return 1;
}

int Show(const std::string& program) {
  platform::ProgramResources resources = platform::ProgramResources::FromFile(program);
  std::optional<platform::ByteView> stored = resources.FindRawData(resources::kSettingsResourceId);
  if (!stored) return Fail(program + " holds no settings");
  std::optional<resources::SettingsRecord> record = resources::ParseSettingsRecord(*stored);
  if (!record) return Fail(program + " holds a damaged settings record");
  std::printf("server: %s\nshortcut: %s\nno-shortcut: %s\ngame: %s\n",
              platform::Utf16ToUtf8(record->ServerAddress()).c_str(),
              platform::Utf16ToUtf8(record->ShortcutName()).c_str(),
              platform::Utf16ToUtf8(record->NoShortcut()).c_str(),
              platform::Utf16ToUtf8(record->GameProgram()).c_str());
  for (const std::string& key : resources::FindPublicKeys(resources)) {
    // Only a damaged resource yields a key of another size, and then as its only key.
    if (key.size() != resources::kPublicKeySize)
      return Fail(program + " holds a damaged public key (" + std::to_string(key.size()) +
                  " bytes)");
    std::printf("public-key: %s\n", resources::PublicKeyText(key).c_str());
  }
  return 0;
}

// The option's value, else the program's default text `id`.
std::optional<std::string> ValueOrDefault(const std::optional<std::string>& value,
                                          const platform::ProgramResources& resources,
                                          std::uint16_t id) {
  return value ? value : resources.FindString(id);
}

int Set(const std::string& program, const SetOptions& options) {
  platform::ProgramResources resources = platform::ProgramResources::FromFile(program);
  struct Field {
    const char* option;
    std::optional<std::string> value;
    std::optional<std::string> (*check)(std::string_view);
  };
  Field fields[] = {
      {"--server", ValueOrDefault(options.server, resources, resources::kDefaultServerAddressId),
       resources::CheckServerAddress},
      {"--shortcut", ValueOrDefault(options.shortcut, resources, resources::kDefaultShortcutNameId),
       resources::CheckShortcutName},
      {"--no-shortcut",
       ValueOrDefault(options.noShortcut, resources, resources::kDefaultNoShortcutId),
       resources::CheckFlag},
      {"--game", ValueOrDefault(options.game, resources, resources::kDefaultGameProgramId),
       resources::CheckGameProgram},
  };
  for (const Field& field : fields) {
    if (!field.value)
      return Fail(std::string("give ") + field.option + " (the program has no default)");
    if (auto refused = field.check(*field.value)) return Fail(*refused + ": " + *field.value);
  }
  std::optional<std::vector<std::string>> publicKeys;
  if (!options.publicKeys.empty()) {
    if (options.publicKeys.size() > resources::kMaxPublicKeys)
      return Fail("--public-key: a program carries at most " +
                  std::to_string(resources::kMaxPublicKeys) + " keys");
    publicKeys.emplace();
    std::set<std::string> seen;
    for (const std::string& text : options.publicKeys) {
      std::optional<std::string> key = resources::ParsePublicKeyText(text);
      if (!key)
        return Fail(std::string("--public-key: ") + resources::kPublicKeyTextForm + ": " + text);
      if (!seen.insert(*key).second) return Fail("--public-key: given twice: " + text);
      publicKeys->push_back(std::move(*key));
    }
  }

  resources::SettingsRecord record;
  record.texts[0] = u"";
  record.texts[1] = platform::Utf8ToUtf16(*fields[0].value);
  record.texts[2] = platform::Utf8ToUtf16(*fields[1].value);
  record.texts[3] = platform::Utf8ToUtf16(*fields[2].value);
  record.texts[4] = u"0";
  record.texts[5] = platform::Utf8ToUtf16(*fields[3].value);
  std::string error = resources::WriteSettingsRecord(program, record, publicKeys);
  if (!error.empty()) return Fail(error);
  return 0;
}

}  // namespace

int cli::Utf8Main(int argc, char** argv) {
  CLI::App app{"Shows and writes the settings inside an updater program file", "tavrosk"};
  app.require_subcommand(1);

  std::string program;
  CLI::App* show = app.add_subcommand("show", "print the settings held by PROGRAM");
  show->add_option("PROGRAM", program, "updater program file")->required();

  SetOptions options;
  CLI::App* set = app.add_subcommand("set", "write the settings into PROGRAM");
  set->add_option("PROGRAM", program, "updater program file")->required();
  set->add_option("--server", options.server, "update server address, ending with /");
  set->add_option("--shortcut", options.shortcut, "desktop shortcut name (empty: none)");
  set->add_option("--game", options.game, "game program path inside the updater's folder");
  set->add_option("--no-shortcut", options.noShortcut, "1: no desktop shortcut, 0: create it");
  set->add_option("--public-key", options.publicKeys,
                  "a key (\"ed25519:...\", from publish keygen) whose signature the program "
                  "accepts on the manifest; repeatable (at most 8), the keys given replace those "
                  "the program carries")
      ->expected(1)
      ->take_all();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    int code = app.exit(error);
    return code == 0 ? 0 : 2;
  }
  try {
    return show->parsed() ? Show(program) : Set(program, options);
  } catch (const std::exception& error) {
    return Fail(error.what());
  }
}
