// updater-cli: one update run of the engine in a terminal. Exit status 0 when the folder is
// current, 1 when the run failed, 2 on a usage error.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "apps/cli/console_ui.h"
#include "engine/downloader_thread.h"
#include "engine/self_update.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/main_thread.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/text.h"
#include "resources/message_table.h"
#include "resources/settings.h"

namespace {

struct Options {
  std::string dir = ".";
  std::string server;
  std::string game;
  bool fullCheck = false;
  bool insecure = false;
  long stallSeconds = 60;
};

// A self entry is applied only when it names this very program file.
bool NamesThisProgram(const std::string& dir, const std::u16string& selfPath) {
  std::error_code error;
  const auto named = std::filesystem::weakly_canonical(
      dir + "/" + platform::LocalPath(platform::Utf16ToUtf8(selfPath)), error);
  return !error && named == std::filesystem::weakly_canonical(platform::ExecutablePath(), error);
}

int RunUpdate(const Options& options) {
  platform::BindMainThread();
  platform::SetApplicationTitle("updater-cli");
  cli::ConsoleUi ui(stdout, ::isatty(STDOUT_FILENO) != 0);
  platform::SetMessageBoxSink(std::make_shared<cli::ConsoleBoxSink>(ui));
  // Ending the process from inside the engine unwinds the calling thread instead, so that the
  // exit status can tell the run's outcome.
  platform::SetEndProcessHandler([](int code) { throw platform::ProcessEndRequest{code}; });

  if (int error = platform::ForceDirectories(options.dir); error != 0) {
    std::fprintf(stderr, "updater-cli: cannot create %s: %s\n", options.dir.c_str(),
                 platform::ErrorText(error).c_str());
    return 1;
  }

  // The program's own string table, or the shipped texts for a program built without one.
  resources::MessageList messages = resources::LoadProgramMessageTable(resources::kEnglishBase);
  if (messages.size() <= resources::kMsgFileInUse)
    messages = resources::ShippedMessageTable(resources::kEnglishBase);
  engine::DownloadSettings settings;
  settings.address = options.server;
  settings.gamePath = options.game;
  settings.fullCheck = options.fullCheck;
  settings.ui = ui.Targets();
  settings.messages = &messages;
  settings.skipPeerVerification = options.insecure;
  settings.skipHostVerification = options.insecure;
  settings.installDir = options.dir;
  settings.stallSeconds = options.stallSeconds;
  settings.selfUpdate = [&ui, &options](engine::TDownloaderThread& worker,
                                        const engine::File& self) {
    if (NamesThisProgram(options.dir, self.path)) {
      // The script asks this process to end while it may still be finishing its own way.
      std::signal(SIGTERM, SIG_IGN);
      const int result = engine::SelfUpdate(worker, self);
      if (result != 1) std::signal(SIGTERM, SIG_DFL);
      return result;
    }
    const std::string note = "note: the manifest lists an updater program (" +
                             platform::Utf16ToUtf8(self.path) + "); updater-cli leaves it alone";
    platform::Synchronize([&] { ui.PrintLine(stdout, note); });
    return 0;
  };
  bool replaced = false;
  platform::SetApplicationTerminateHandler([&replaced] { replaced = true; });

  double mark = 0.0;
  try {
    mark = resources::ReadUpdateMark(resources::UpdateMarkPath(options.dir, options.game));
  } catch (const platform::Exception& error) {
    std::fprintf(stderr, "updater-cli: %s\n", error.what());
    return 1;
  }
  engine::TaskbarView* const noTaskbar = nullptr;
  std::unique_ptr<engine::TDownloaderThread> worker;
  try {
    worker = std::make_unique<engine::TDownloaderThread>(mark, noTaskbar, settings);
  } catch (const platform::ProcessEndRequest& end) {
    return end.code;
  }
  worker->Start();
  worker->WaitFor();
  platform::PumpMainThread();
  ui.Flush();

  if (replaced) {
    ui.PrintLine(stdout, "updater-cli has fetched a newer version of itself, which takes over");
    return 0;
  }
  const int tag = ui.Status().Tag();
  const bool current = worker->finished && (tag == resources::kMsgDownloadComplete ||
                                            tag == resources::kMsgAllUpToDate);
  return current ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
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
                 "a transfer that receives nothing for this many seconds fails (default 60)")
      ->check(CLI::PositiveNumber);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    return status == 0 ? 0 : 2;
  }
  // The settings written into this program (by tavrosk) stand in for options not given.
  if (const auto embedded = resources::EmbeddedSettings()) {
    if (!app.count("--server")) options.server = embedded->serverAddress;
    if (!app.count("--game")) options.game = embedded->gameProgram;
  } else if (!app.count("--server")) {
    std::fprintf(stderr,
                 "updater-cli: no server address: give --server URL (this program carries no "
                 "settings; tavrosk writes them)\n");
    return 2;
  }
  return RunUpdate(options);
}
