// What a manifest's root states, judged against the run: the stored serial, the clock and the
// game program path.
#include "engine/manifest_terms.h"

#include <gtest/gtest.h>

#include <variant>

namespace engine {
namespace {

// 2023-11-14T22:13:20Z.
constexpr std::int64_t kNow = 1'700'000'000;

// Folds a verdict's refusal into one string, so a row states kind and text together and a single
// comparison checks both. An empty optional gives "accepted"; a malformed root adds its message,
// as in "malformed: Invalid serial: 01".
std::string Describe(const std::optional<Event>& refusal) {
  if (!refusal) return "accepted";
  if (const auto* malformed = std::get_if<ManifestMalformed>(&*refusal))
    return "malformed: " + malformed->text;
  if (std::holds_alternative<ManifestRolledBack>(*refusal)) return "rolled back";
  if (std::holds_alternative<ManifestExpired>(*refusal)) return "expired";
  if (std::holds_alternative<ManifestForAnotherGame>(*refusal)) return "another game";
  // No row expects this text, so a refusal of another kind fails its row readably instead of
  // passing for one of the four kinds above.
  return "another event";
}

TEST(ManifestTerms, SerialExpiryAndGameAgainstTheRun) {
  const struct Case {
    const char* name;
    // When false, the rows expect serial and expiry to be passed over even if malformed, while a
    // stated game must still match.
    bool signedRun;
    ManifestRoot root;
    // Empty means no serial was stored. With 1700000000 stored, an equal serial is accepted and
    // 1699999999 is rolled back; once any serial is stored, a root that states none counts as
    // rolled back too.
    std::optional<std::uint64_t> stored;
    std::string verdict;  // as Describe puts it
    // The serial the verdict hands back: the stated one for an accepted signed root, 0 where none
    // is stated, where the root is refused and where the run is unsigned.
    std::uint64_t serial;
  } cases[] = {
      {"signed, nothing stated, nothing stored", true, {}, {}, "accepted", 0},
      {"signed, first serial", true, {"1700000000", {}, {}}, {}, "accepted", 1'700'000'000},
      {"signed, newer serial",
       true,
       {"1700000001", {}, {}},
       1'700'000'000,
       "accepted",
       1'700'000'001},
      {"signed, equal serial",
       true,
       {"1700000000", {}, {}},
       1'700'000'000,
       "accepted",
       1'700'000'000},
      {"signed, older serial", true, {"1699999999", {}, {}}, 1'700'000'000, "rolled back", 0},
      {"signed, no serial after one was stored", true, {}, 1, "rolled back", 0},
      {"signed, serial not read", true, {"01", {}, {}}, {}, "malformed: Invalid serial: 01", 0},
      {"signed, serial empty", true, {"", {}, {}}, {}, "malformed: Invalid serial: ", 0},
      {"signed, expiry a second ahead", true, {{}, "2023-11-14T22:13:21Z", {}}, {}, "accepted", 0},
      {"signed, expiry this second", true, {{}, "2023-11-14T22:13:20Z", {}}, {}, "accepted", 0},
      {"signed, expiry a second ago", true, {{}, "2023-11-14T22:13:19Z", {}}, {}, "expired", 0},
      {"signed, expiry not read",
       true,
       {{}, "2023-11-14", {}},
       {},
       "malformed: Invalid expires: 2023-11-14",
       0},
      {"signed, its game", true, {{}, {}, "bin\\game"}, {}, "accepted", 0},
      {"signed, another game", true, {{}, {}, "bin\\other"}, {}, "another game", 0},
      {"signed, the game in another spelling", true, {{}, {}, "bin/game"}, {}, "another game", 0},
      {"signed, an empty game", true, {{}, {}, ""}, {}, "another game", 0},
      {"signed, all three fine",
       true,
       {"5", "2030-01-01T00:00:00Z", "bin\\game"},
       5,
       "accepted",
       5},
      {"unsigned, older serial ignored", false, {"1", {}, {}}, {}, "accepted", 0},
      {"unsigned, malformed serial ignored", false, {"x", {}, {}}, {}, "accepted", 0},
      {"unsigned, expiry ignored", false, {{}, "2000-01-01T00:00:00Z", {}}, {}, "accepted", 0},
      {"unsigned, malformed expiry ignored", false, {{}, "never", {}}, {}, "accepted", 0},
      {"unsigned, another game", false, {{}, {}, "bin\\other"}, {}, "another game", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row shares this clock and game path. An expiry equal to kNow is still accepted, and
    // 22:13:19Z, one second earlier, is expired. The path is compared by its spelling, so
    // "bin/game" does not match.
    const ManifestVerdict verdict =
        JudgeManifestRoot(c.root, {c.signedRun, c.stored, kNow, "bin\\game"});
    EXPECT_EQ(Describe(verdict.refusal), c.verdict);
    EXPECT_EQ(verdict.serial, c.serial);
  }
}

}  // namespace
}  // namespace engine
