// updater-cli: one update run of the engine in a terminal. Exit status 0 when the folder is
// current, 1 when the run failed or another run holds the folder, 2 on a usage error, 3 when a
// newer updater-cli has taken over the run.
#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "apps/cli/console_ui.h"
#include "apps/cli/utf8_main.h"
#include "engine/download_settings.h"
#include "engine/downloader_thread.h"
#include "engine/event_boxes.h"
#include "engine/folder_lock.h"
#include "engine/self_update.h"
#include "platform/console.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/main_thread.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/run_lock.h"
#include "platform/text.h"
#include "resources/message_catalog.h"
#include "resources/message_table.h"
#include "resources/public_key.h"
#include "resources/settings.h"

namespace {

struct Options {
  std::string dir = ".";
  std::optional<std::string> server;
  std::optional<std::string> game;
  bool fullCheck = false;
  bool insecure = false;
  long stallSeconds = 60;
  std::vector<std::string> publicKeys;  // as given, checked by the parser
};

constexpr int kExitHandedOver = 3;

// The options the new program restarts with: the same run, in the install folder (where the
// update script starts it), so the folder is given whole.
std::vector<std::string> RestartArguments(const Options& options) {
  std::vector<std::string> arguments{"--dir", platform::AbsolutePath(options.dir)};
  if (options.server) arguments.insert(arguments.end(), {"--server", *options.server});
  if (options.game) arguments.insert(arguments.end(), {"--game", *options.game});
  if (options.fullCheck) arguments.push_back("--full-check");
  if (options.insecure) arguments.push_back("--insecure");
  arguments.insert(arguments.end(), {"--timeout", std::to_string(options.stallSeconds)});
  // A newer program must check the manifest under the same keys as this run did.
  for (const std::string& key : options.publicKeys)
    arguments.insert(arguments.end(), {"--public-key", key});
  return arguments;
}

// A self entry is applied only when it names this very program file.
bool NamesThisProgram(const std::string& dir, const std::u16string& selfPath) {
  return platform::SameFile(dir + "/" + platform::LocalPath(platform::Utf16ToUtf8(selfPath)),
                            platform::ExecutablePath());
}

int RunUpdate(const Options& options, const resources::Settings& record) {
  platform::BindMainThread();
  platform::SetApplicationTitle("updater-cli");
  cli::ConsoleUi ui(stdout, platform::IsRedrawingTerminal(stdout));
  platform::SetMessageBoxSink(std::make_shared<cli::ConsoleBoxSink>(ui));

  if (int error = platform::ForceDirectories(options.dir); error != 0) {
    std::fprintf(stderr, "updater-cli: cannot create %s: %s\n", options.dir.c_str(),
                 platform::ErrorText(error).c_str());
    return 1;
  }

  // The program's own string table, or the shipped texts for a program built without one.
  resources::MessageList messages = resources::LoadProgramMessageTable(resources::kEnglishBase);
  if (messages.size() <= resources::kMsgFileInUse)
    messages = resources::ShippedMessageTable(resources::kEnglishBase);
  engine::RunOverrides overrides;
  overrides.address = options.server;
  overrides.gamePath = options.game;
  overrides.fullCheck = options.fullCheck;
  overrides.insecure = options.insecure;
  overrides.stallSeconds = options.stallSeconds;
  overrides.installDir = options.dir;
  for (const std::string& key : options.publicKeys)
    overrides.publicKeys.push_back(resources::ParsePublicKeyText(key).value());
  engine::DownloadSettings settings = engine::AssembleDownloadSettings(
      record, overrides, ui.Targets(),
      resources::MessageCatalog::Single(resources::kEnglishBase, messages));
  if (const auto refusal = engine::AddressRefusal(settings.address)) {
    engine::ShowEvent(*refusal, messages, resources::kEnglishBase);
    return 1;
  }
  // Held until this function returns, after the worker has ended.
  platform::RunLock runLock;
  if (const auto refusal = engine::LockInstallFolder(runLock, options.dir)) {
    engine::ShowEvent(*refusal, messages, resources::kEnglishBase);
    return 1;
  }
  settings.selfUpdate = [&ui, &options](const engine::Downloader& downloader,
                                        const engine::File& self) {
    if (NamesThisProgram(options.dir, self.path)) {
      // The script asks this process to end while it may still be finishing its own way.
      std::signal(SIGTERM, SIG_IGN);
      const engine::SelfUpdateEnd end =
          engine::SelfUpdate(downloader, self, RestartArguments(options));
      if (end != engine::SelfUpdateEnd::kHandedOver) std::signal(SIGTERM, SIG_DFL);
      return end;
    }
    const std::string note = "note: the manifest lists an updater program (" +
                             platform::Utf16ToUtf8(self.path) + "); updater-cli leaves it alone";
    platform::Synchronize([&] { ui.PrintLine(stdout, note); });
    return engine::SelfUpdateEnd::kCurrent;
  };

  double mark = 0.0;
  try {
    mark = resources::ReadUpdateMark(resources::UpdateMarkPath(options.dir, settings.gamePath));
  } catch (const platform::Exception& error) {
    std::fprintf(stderr, "updater-cli: %s\n", error.what());
    return 1;
  }
  engine::TaskbarView* const noTaskbar = nullptr;
  engine::TDownloaderThread worker(mark, noTaskbar, settings);
  worker.Start();
  worker.WaitFor();
  platform::PumpMainThread();
  ui.Flush();

  switch (worker.end()) {
    case engine::RunEnd::kHandedOver:
      ui.PrintLine(stdout,
                   "updater-cli has fetched a newer version of itself, which takes over the run");
      return kExitHandedOver;
    case engine::RunEnd::kFinished: {
      const int tag = ui.Status().Tag();
      const bool current =
          tag == resources::kMsgDownloadComplete || tag == resources::kMsgAllUpToDate;
      return current ? 0 : 1;
    }
    default:
      return 1;
  }
}

}  // namespace

int cli::Utf8Main(int argc, char** argv) {
  CLI::App app{"Brings a game folder up to date from the operator's update server."};
  Options options;
  app.add_option("--dir", options.dir, "folder to update (default: the current folder)");
  app.add_option("--server", options.server,
                 "server base address, ending with \"/\" (default: the program's own settings)");
  app.add_option("--game", options.game,
                 "game program relative to DIR; \"data.dat\" lies in its folder (default: the "
                 "program's own settings)");
  app.add_flag("--full-check", options.fullCheck, "hash every file whatever the update mark says");
  app.add_flag("--insecure", options.insecure, "do not verify the server's TLS certificate");
  app.add_option("--timeout", options.stallSeconds,
                 "a transfer that receives nothing, or under 1 KB/s, for this many seconds fails "
                 "(default 60)")
      ->check(CLI::PositiveNumber);
  app.add_option("--public-key", options.publicKeys,
                 "read only a manifest signed with this key (\"ed25519:...\", as publish keygen "
                 "prints it) instead of the keys the program carries; may be given several "
                 "times, and a manifest signed with any of them is read")
      ->check([](const std::string& text) {
        return resources::ParsePublicKeyText(text) ? std::string() : resources::kPublicKeyTextForm;
      });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    return status == 0 ? 0 : 2;
  }
  // The settings written into this program (by tavrosk) stand in for options not given.
  const std::optional<resources::Settings> embedded = resources::EmbeddedSettings();
  if (!embedded && !options.server) {
    std::fprintf(stderr,
                 "updater-cli: no server address: give --server URL (this program carries no "
                 "settings; tavrosk writes them)\n");
    return 2;
  }
  return RunUpdate(options, embedded.value_or(resources::Settings()));
}
