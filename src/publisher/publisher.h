#pragma once
// Publishing a game folder: SERVER_DIR/files.xml plus one ".bz2" per file, incrementally.
//
// Files whose digest matches the live manifest keep their ".bz2" and time stamp; new and
// changed files are compressed in parallel and get a time stamp newer than every earlier one
// (so that players' quick checks, which trust files not newer than their last update, fetch
// them); ".bz2" files of entries that are gone are deleted after the new manifest is live.
// Every refusal or failure throws PublishError and leaves the server folder as it was.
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
  // The private key that signs the manifest ("files.xml.sig"); without it a publication that
  // is signed already is refused, since its signature would no longer match.
  std::optional<std::filesystem::path> signingKey;
  unsigned workers = 0;  // 0: one per processor
};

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
  std::string signedWith;  // the public key's text, when the manifest was signed
};

[[nodiscard]] PublishSummary Publish(const PublishOptions& options, ProgressDisplay& progress);

}  // namespace publisher
