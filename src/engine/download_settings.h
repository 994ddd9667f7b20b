#pragma once
// What a program hands the update worker for one run, assembled in one place from the settings
// record and what the program puts in place of its values.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/events.h"
#include "engine/file_record.h"
#include "engine/ui_update.h"
#include "resources/message_catalog.h"
#include "resources/settings.h"

namespace engine {

struct Downloader;

// How a self-update ended.
enum class [[nodiscard]] SelfUpdateEnd{
    kCurrent,     // nothing to replace, or nothing replaced: the run goes on
    kHandedOver,  // the new program is here and its script started: the run ends at once
    kFailed,      // failed and reported (status message 3): the run goes to its finish
};

// How a run ended.
enum class RunEnd {
  kRunning,         // not ended yet
  kFinished,        // through its finish: the buttons are enabled again
  kHandedOver,      // a new updater has been started to replace this program, which must end
  kDownloadFailed,  // the download stage failed after its boxes: the process ends with code 0
  kStopped,         // a stop request was seen before verification; no finish
  kException,       // an exception was shown with the application's box; no finish
};

// What the window hands a worker; the constructor copies it.
struct DownloadSettings {
  // The server's base address; every request appends to it. Must end with "/".
  std::string address;
  // The game program, relative to the install folder; "data.dat" lies in its folder.
  std::string gamePath;
  // Hash every file whatever the update mark says.
  bool fullCheck = false;
  // The labels, bars and buttons of the run.
  UiTargets ui;
  // The messages, in the language current when the worker reads them (the window switches
  // languages during a run). Required.
  std::shared_ptr<const resources::MessageCatalog> messages;
  bool skipPeerVerification = false;
  bool skipHostVerification = false;
  // The folder that manifest paths are relative to (the updater's own folder).
  std::string installDir = ".";
  // A transfer that receives nothing for this many seconds fails.
  long stallSeconds = 60;
  // The operator's public keys (raw bytes each): the manifest is read only when one of its
  // signatures verifies under one of them, and then only when it is not older than the newest
  // one accepted before and has not expired (manifest_terms.h). None: manifests are read
  // unsigned.
  std::vector<std::string> publicKeys;
  // The time a manifest's expiry is judged at, in seconds since 1970-01-01T00:00:00Z; nothing:
  // the system clock at the check.
  std::optional<std::int64_t> unixTime;
  // Replaces the updater itself when the manifest's self entry differs. Without it a self
  // entry is left alone.
  std::function<SelfUpdateEnd(const Downloader&, const File&)> selfUpdate;
  // Where the run's events go; nothing: each is shown as its box (event_boxes.h). Must outlive
  // the run and take events from any of its threads.
  EventSink* events = nullptr;
  // Called on the worker thread once the run has ended, with how it ended; the program turns
  // that into its own behaviour (the window ends the process after a failed download stage).
  std::function<void(RunEnd)> ended;
};

// What a program puts in place of the settings record's values, or adds, for one run.
struct RunOverrides {
  std::optional<std::string> address;   // otherwise the record's server address
  std::optional<std::string> gamePath;  // otherwise the record's game program
  bool fullCheck = false;
  bool insecure = false;  // skip both TLS checks
  long stallSeconds = 60;
  std::string installDir = ".";
  // When any are given, they stand in for the keys the program carries.
  std::vector<std::string> publicKeys;
};

// The settings of one run: `record` with `overrides` applied, reporting to `ui` in the current
// language of `messages`.
[[nodiscard]] DownloadSettings AssembleDownloadSettings(
    const resources::Settings& record, const RunOverrides& overrides, const UiTargets& ui,
    std::shared_ptr<const resources::MessageCatalog> messages);

// AddressNotBase for a server address that cannot be a base address (empty, or not ending with
// "/"); the program reports it and ends with code 1 before any run. Nothing when the address is
// fine.
[[nodiscard]] std::optional<Event> AddressRefusal(const std::string& address);

}  // namespace engine
