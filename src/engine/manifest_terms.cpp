/*
 * Judges a manifest's root attributes against the run, where the first failed check decides the
 * refusal: a manifest both rolled back and expired is reported as rolled back. A refusal carries
 * serial 0, never the manifest's own.
 */
#include "engine/manifest_terms.h"

namespace engine {

ManifestVerdict JudgeManifestRoot(const ManifestRoot& root, const ManifestContext& context) {
  ManifestVerdict verdict;
  std::optional<std::int64_t> expires;
  if (context.signedRun) {
    if (root.serial) {
      const std::optional<std::uint64_t> serial = ParseSerialText(*root.serial);
      if (!serial) return {ManifestMalformed{"Invalid serial: " + *root.serial}, 0};
      verdict.serial = *serial;
    }
    if (root.expires) {
      expires = ParseExpiresText(*root.expires);
      if (!expires) return {ManifestMalformed{"Invalid expires: " + *root.expires}, 0};
    }
  }
  // Checked with or without a signature: it guards against a misconfigured updater too.
  if (root.game && *root.game != context.gamePath) return {ManifestForAnotherGame{}, 0};
  // With 5 stored, serial 4 or no serial (0) is refused, while 5 passes.
  if (context.storedSerial && verdict.serial < *context.storedSerial)
    return {ManifestRolledBack{}, 0};
  if (expires && *expires < context.now) return {ManifestExpired{}, 0};
  return verdict;
}

}  // namespace engine
