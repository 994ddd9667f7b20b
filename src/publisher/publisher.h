#pragma once
// Publishing a game folder: SERVER_DIR/files.xml plus one ".bz2" per file, incrementally.
//
// Files whose digest matches the live manifest keep their ".bz2" and time stamp; new and
// changed files are compressed in parallel and get a time stamp newer than every earlier one
// (so that players' quick checks, which trust files not newer than their last update, fetch
// them); ".bz2" files of entries that are gone are deleted after the new manifest is live.
// Every refusal or failure throws PublishError and leaves the server folder as it was.
//
// The server folder may hold what others planted: publish reads only regular files there,
// capped at what updaters read, and writes and deletes nothing through a link
// (server_file.h, server_staging.h).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "publisher/progress_display.h"

namespace publisher {

struct PublishOptions {
  std::filesystem::path source;
  std::filesystem::path server;
  std::vector<std::string> critical;  // glob patterns (see glob.h)
  std::vector<std::string> once;
  std::optional<std::filesystem::path> self;  // the updater program
  // The private keys that sign the manifest, no more than updaters read signatures
  // (engine::kMaxManifestSignatures): "files.xml.sig" holds their signatures in this order.
  // Without any, a publication that is signed already is refused, since its signature would no
  // longer match. A signed manifest carries a serial above the live one's and not below the
  // current UNIX time. A signed publish takes nothing from a live manifest that none of these
  // keys signed (it publishes as if there were none, with a warning), and refuses a live serial
  // more than a day ahead of the clock.
  std::vector<std::filesystem::path> signingKeys;
  // Signed manifests only: updaters refuse the manifest this many days (1 to kMaxExpiryDays)
  // from now.
  std::optional<int> expiresDays;
  // The game program path of the updaters the publication is for, as their settings hold it.
  std::optional<std::string> game;
  unsigned workers = 0;  // 0: one per processor
};

inline constexpr int kMaxExpiryDays = 3650;

struct PublishSummary {
  int added = 0;
  int changed = 0;
  int removed = 0;
  int unchanged = 0;
  int restored = 0;                  // unchanged files whose ".bz2" was missing or damaged
  std::int64_t files = 0;            // entries in the manifest, the self entry included
  std::int64_t sourceBytes = 0;      // total size of the published files
  std::int64_t publishedBytes = 0;   // total size of their ".bz2" files
  std::int64_t compressedBytes = 0;  // source bytes compressed by this run
  std::vector<std::string> warnings;
  bool manifestWritten = false;
  std::vector<std::string> signedWith;  // the public keys' texts, in the signatures' order
  std::optional<std::uint64_t> serial;  // the live manifest's serial, when it has one
  std::optional<std::string> expires;   // the live manifest's expiry, when it has one
};

[[nodiscard]] PublishSummary Publish(const PublishOptions& options, ProgressDisplay& progress);

}  // namespace publisher
