// publish SOURCE_DIR SERVER_DIR [--critical GLOB]... [--once GLOB]... [--self FILE]
//         [--sign KEY]... [--expires DAYS] [--game PATH]
// publish keygen KEY
// publish check SERVER_DIR
// Exit codes: 0 published (or nothing to do), key made or indexes sound, 1 refused or failed
// (the server folder is as it was; no key file; an index that would not serve patches), 2 usage
// error.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "publisher/file_compressor.h"
#include "publisher/index_check.h"
#include "publisher/progress_display.h"
#include "publisher/publish_error.h"
#include "publisher/publisher.h"
#include "publisher/signing_key.h"

namespace {

// The first Ctrl-C stops the workers and rolls the server folder back; a second one ends the
// process at once.
void OnInterrupt(int signal) {
  publisher::SetStopRequested(true);
  ::signal(signal, SIG_DFL);
}

void PrintSummary(const publisher::PublishSummary& summary, const std::string& server,
                  double seconds) {
  using publisher::FormatBytes;
  for (const std::string& warning : summary.warnings)
    std::fprintf(stderr, "publish: warning: %s\n", warning.c_str());
  std::printf("%s %s: %lld files, %s (%s compressed)\n",
              summary.manifestWritten ? "Published" : "Already current,", server.c_str(),
              static_cast<long long>(summary.files), FormatBytes(summary.sourceBytes).c_str(),
              FormatBytes(summary.publishedBytes).c_str());
  std::printf("  new %d, changed %d, removed %d, unchanged %d", summary.added, summary.changed,
              summary.removed, summary.unchanged);
  if (summary.restored) std::printf(", restored %d", summary.restored);
  std::printf("\n  compressed %s in %.1f s\n", FormatBytes(summary.compressedBytes).c_str(),
              seconds);
  if (summary.signedWith.empty()) return;
  std::string keys;
  for (const std::string& key : summary.signedWith) keys += (keys.empty() ? "" : ", ") + key;
  std::printf("  signed (files.xml.sig) by %s\n", keys.c_str());
  if (summary.serial)
    std::printf("  serial %llu", static_cast<unsigned long long>(*summary.serial));
  if (summary.expires) std::printf(", expires %s", summary.expires->c_str());
  std::printf("\n");
}

// Prints the public key as the only line on stdout, so that scripts can take it as it is.
int MakeKey(const std::string& path) {
  const std::string publicKey = publisher::GenerateSigningKey(path);
  std::printf("%s\n", publicKey.c_str());
  return 0;
}

// Lists every problem on stderr; the summary goes to stdout.
int CheckPublication(const std::string& server) {
  const publisher::IndexCheck check = publisher::CheckIndexes(
      server, [](const std::string& path) { std::fprintf(stderr, "checking %s\n", path.c_str()); });
  for (const std::string& problem : check.problems)
    std::fprintf(stderr, "publish: %s\n", problem.c_str());
  std::printf("%s: %d chunk indexes, %lld chunks checked, %zu with problems\n", server.c_str(),
              check.files, static_cast<long long>(check.chunks), check.problems.size());
  return check.problems.empty() ? 0 : 1;
}

// Throws CLI::ParseError for a usage error, and whatever publishing throws.
int Run(CLI::App& app, int argc, char** argv) {
  publisher::PublishOptions options;
  std::string source;
  std::string server;
  std::string self;
  app.add_option("SOURCE_DIR", source, "The game folder as players should have it");
  app.add_option("SERVER_DIR", server, "The folder the web server serves");
  app.add_option("--critical", options.critical,
                 "Files the updater always re-hashes (glob; repeatable). A glob without \"/\" "
                 "matches file names, with \"/\" whole paths; \"**\" spans folders.")
      ->expected(1)
      ->take_all();
  app.add_option("--once", options.once,
                 "Files installed once and then left to the player (glob; repeatable)")
      ->expected(1)
      ->take_all();
  app.add_option("--self", self, "The updater program, offered to players as its self-update");
  app.add_option("--jobs", options.workers, "Compression workers (default: one per processor)");
  std::vector<std::string> signingKeys;
  CLI::Option* sign =
      app.add_option("--sign", signingKeys,
                     "Sign files.xml with this Ed25519 private key (from publish keygen) into "
                     "files.xml.sig; updaters that carry the public key require it. Repeatable "
                     "(at most 8): one signature per key, in the order given")
          ->expected(1)
          ->take_all();
  app.add_option("--expires", options.expiresDays,
                 "Updaters refuse the signed files.xml this many days from now (1-3650); "
                 "re-publish before then")
      ->check(CLI::Range(1, publisher::kMaxExpiryDays))
      ->needs(sign);
  app.add_option("--game", options.game,
                 "The game program path the updaters are configured with (tavrosk --game); "
                 "updaters configured for another game refuse this publication");
  std::string keyPath;
  CLI::App* keygen = app.add_subcommand(
      "keygen",
      "Make a signing key pair: the private key goes to the new file KEY (owner-only), "
      "the public key to stdout as one line for tavrosk --public-key");
  keygen->add_option("KEY", keyPath, "The private key file to create")->required();
  std::string checked;
  CLI::App* check = app.add_subcommand(
      "check",
      "Check that every chunk index of the publication in SERVER_DIR serves patches: each is "
      "the one files.xml names, and each chunk decodes on its own to the bytes it lists");
  check->add_option("SERVER_DIR", checked, "The folder publish wrote")->required();
  app.parse(argc, argv);
  if (!keygen->parsed() && !check->parsed() && (source.empty() || server.empty()))
    throw CLI::RequiredError("SOURCE_DIR and SERVER_DIR");
  if (keygen->parsed()) return MakeKey(keyPath);
  if (check->parsed()) return CheckPublication(checked);

  options.source = source;
  options.server = server;
  if (!self.empty()) options.self = self;
  options.signingKeys.assign(signingKeys.begin(), signingKeys.end());
  publisher::ProgressDisplay progress(stderr, ::isatty(STDERR_FILENO)
                                                  ? publisher::ProgressDisplay::Mode::kTerminal
                                                  : publisher::ProgressDisplay::Mode::kLines);
  ::signal(SIGINT, OnInterrupt);
  ::signal(SIGTERM, OnInterrupt);
  auto start = std::chrono::steady_clock::now();
  publisher::PublishSummary summary = publisher::Publish(options, progress);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  PrintSummary(summary, server, took.count());
  return 0;
}

}  // namespace

// The one place that reports a failure: whatever throws (declaring the options included) ends
// here with its message and exit code 1, a usage error with CLI11's text and exit code 2.
int main(int argc, char** argv) {
  std::optional<CLI::App> app;
  try {
    app.emplace(
        "Publishes a game folder for the updater: SERVER_DIR/files.xml and one .bz2 per file.\n"
        "Incremental: unchanged files keep their .bz2 and time stamp.");
    return Run(*app, argc, argv);
  } catch (const CLI::ParseError& error) {
    // Usage and --help (thrown only once `app` is made): CLI11 prints them; a usage error exits
    // with 2.
    return app->exit(error) == 0 ? 0 : 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "publish: %s\n", error.what());
    return 1;
  }
}
