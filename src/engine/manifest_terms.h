#pragma once
// What a manifest's root element states about its publication (ManifestRoot), judged against
// the run. A run that verified the manifest's signature refuses a publication older than the
// newest it accepted before (a server replaying an old manifest with its genuine signature) and
// one past its expiry (a server holding players on an old one for ever); every run refuses a
// publication made for another game. Pure: the caller reads the serial store and the clock, and
// reports the refusal.
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/events.h"
#include "engine/manifest.h"

namespace engine {

struct ManifestContext {
  // The manifest was read under a verified signature: serial and expiry count, and must be
  // well-formed. Otherwise both are ignored, as they were before they existed.
  bool signedRun = false;
  // The newest serial accepted before (serial_store.h); nothing when none is known.
  std::optional<std::uint64_t> storedSerial;
  // Seconds since 1970-01-01T00:00:00Z.
  std::int64_t now = 0;
  // The game program path of the run's settings, which "game" must equal exactly.
  std::string_view gamePath;
};

struct ManifestVerdict {
  // ManifestMalformed (a serial or expiry that does not read), ManifestForAnotherGame,
  // ManifestRolledBack or ManifestExpired; nothing when the manifest may be used.
  std::optional<Event> refusal;
  // A signed run's serial of the manifest, 0 when it states none; the store is raised to it
  // once the run has succeeded. Always 0 for an unsigned run.
  std::uint64_t serial = 0;
};

// A serial lower than the stored one is refused, an equal one accepted (the same publication
// read again); a manifest without a serial counts as serial 0. An expiry is refused once it lies
// before `now`.
[[nodiscard]] ManifestVerdict JudgeManifestRoot(const ManifestRoot& root,
                                                const ManifestContext& context);

}  // namespace engine
