// resource-bundle: attaches resources to a built program file, or lists them.
//
//   resource-bundle attach PROGRAM [--strings] [--font FILE] [--pack FILE]
//                                  [--form FILE | --main-form] [--raw ID=FILE]...
//                                  [--named NAME=FILE]...
//   resource-bundle list PROGRAM
//
// attach keeps the resources the program already carries (its settings record among them) and
// adds or replaces the given ones: --strings the shipped string table, --font the font
// "CAMBRIA", --pack the image pack (raw data 1), --form the form data "TMAINFORM" (checked by
// the form reader), --main-form the shipped main window layout without pictures. The program file
// is replaced in one step; a signed program is refused (sign after attaching). Exit status: 0
// done, 1 refused or failed, 2 usage.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/program_resources.h"
#include "resources/form_data.h"
#include "resources/image_pack_format.h"
#include "resources/main_form.h"
#include "resources/settings_writer.h"
#include "resources/string_table.h"

namespace {

constexpr std::uint64_t kMaxResourceFile = 128ull << 20;
constexpr std::uint64_t kMaxProgramFile = 1ull << 30;

platform::Bytes ReadFile(const std::string& path, std::uint64_t cap) {
  platform::Bytes bytes;
  if (int error = platform::ReadWholeFile(path, cap, bytes))
    throw std::runtime_error(path + ": " + std::strerror(error));
  return bytes;
}

platform::ResourceEntry RawData(platform::ResourceKey key, platform::Bytes data) {
  return platform::ResourceEntry{platform::ResourceType::kRawData, std::move(key), std::move(data)};
}

// "KEY=FILE" split at the first "=".
std::pair<std::string, std::string> SplitAssignment(const std::string& text) {
  std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
    throw std::runtime_error("expected KEY=FILE, got " + text);
  return {text.substr(0, equals), text.substr(equals + 1)};
}

struct AttachOptions {
  bool strings = false;
  bool mainForm = false;
  std::string font, pack, form;
  std::vector<std::string> raw, named;
};

int Attach(const std::string& path, const AttachOptions& options) {
  platform::Bytes file = ReadFile(path, kMaxProgramFile);
  platform::ProgramFile program = platform::SplitProgramFile(file);
  if (program.state == platform::BundleLocation::State::kDamaged)
    throw std::runtime_error(path + " has a damaged resource bundle; nothing written");
  if (program.isSigned) throw std::runtime_error(resources::SignedProgramRefusal(path));
  platform::ResourceBundle& bundle = program.bundle;

  if (options.strings) resources::AddShippedStrings(bundle);
  if (!options.font.empty())
    bundle.Set(
        RawData(platform::ResourceKey::Name("CAMBRIA"), ReadFile(options.font, kMaxResourceFile)));
  if (!options.pack.empty()) {
    platform::Bytes pack = ReadFile(options.pack, kMaxResourceFile);
    if (!resources::RestorePack(pack))
      throw std::runtime_error(options.pack + ": damaged image pack");
    bundle.Set(
        RawData(platform::ResourceKey::Id(resources::kImagePackResourceId), std::move(pack)));
  }
  if (!options.form.empty()) {
    platform::Bytes form = ReadFile(options.form, kMaxResourceFile);
    if (!resources::ParseFormData(form))
      throw std::runtime_error(options.form + ": damaged form data");
    bundle.Set(
        RawData(platform::ResourceKey::Name(resources::kMainFormResourceName), std::move(form)));
  }
  if (options.mainForm)
    bundle.Set(RawData(platform::ResourceKey::Name(resources::kMainFormResourceName),
                       resources::SerializeFormData(resources::MainFormLayout())));
  for (const std::string& assignment : options.raw) {
    auto [idText, source] = SplitAssignment(assignment);
    std::uint16_t id = 0;
    auto [end, error] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
    if (error != std::errc() || end != idText.data() + idText.size())
      throw std::runtime_error("not a resource id (0-65535): " + idText);
    bundle.Set(RawData(platform::ResourceKey::Id(id), ReadFile(source, kMaxResourceFile)));
  }
  for (const std::string& assignment : options.named) {
    auto [name, source] = SplitAssignment(assignment);
    bundle.Set(RawData(platform::ResourceKey::Name(name), ReadFile(source, kMaxResourceFile)));
  }

  platform::Bytes updated = platform::JoinProgramFile(program.program, bundle);
  if (int error = platform::ReplaceFileAtomically(path, updated))
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
  return 0;
}

int List(const std::string& path) {
  platform::Bytes file = ReadFile(path, kMaxProgramFile);
  platform::ProgramFile program = platform::SplitProgramFile(file);
  if (program.state == platform::BundleLocation::State::kDamaged)
    throw std::runtime_error(path + " has a damaged resource bundle");
  for (const platform::ResourceEntry& entry : program.bundle.Entries()) {
    const char* type = entry.type == platform::ResourceType::kString ? "string" : "raw";
    std::string key = entry.key.IsName() ? entry.key.name : std::to_string(entry.key.id);
    std::printf("%s %s %zu\n", type, key.c_str(), entry.data.size());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Declaring the options can throw as well: a failure like the others, not an abort.
  try {
    CLI::App app{"Attaches resources to a program file, or lists them", "resource-bundle"};
    app.require_subcommand(1);
    std::string program;
    AttachOptions options;

    CLI::App* attach = app.add_subcommand("attach", "add or replace resources of PROGRAM");
    attach->add_option("PROGRAM", program, "program file")->required();
    attach->add_flag("--strings", options.strings, "the shipped string table");
    attach->add_option("--font", options.font, "TrueType font, stored as CAMBRIA");
    attach->add_option("--pack", options.pack, "image pack, stored as raw data 1");
    CLI::Option* form =
        attach->add_option("--form", options.form, "form data, stored as TMAINFORM");
    attach->add_flag("--main-form", options.mainForm, "the shipped main window layout as TMAINFORM")
        ->excludes(form);
    attach->add_option("--raw", options.raw, "ID=FILE: raw data by number");
    attach->add_option("--named", options.named, "NAME=FILE: raw data by name");

    CLI::App* list = app.add_subcommand("list", "print the resources of PROGRAM");
    list->add_option("PROGRAM", program, "program file")->required();

    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
      return app.exit(error) == 0 ? 0 : 2;
    }
    return list->parsed() ? List(program) : Attach(program, options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "resource-bundle: %s\n", error.what());
    return 1;
  }
}
