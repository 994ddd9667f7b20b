#pragma once
// Reading the server's manifest "files.xml" into its entries and the updater's own entry.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/events.h"
#include "engine/file_record.h"
#include "engine/manifest_format.h"

namespace engine {

// Bounds that real games stay far below (100,000 entries take about 10 MB) and that keep a
// hostile manifest from costing many times its size in memory.
inline constexpr std::size_t kMaxManifestBytes = 64u << 20;
inline constexpr std::size_t kMaxManifestElements = 1'000'000;
inline constexpr std::size_t kMaxManifestAttributes = 6'000'000;

// Why a manifest was refused, and how the worker reports it.
struct ManifestRefusal {
  enum class Box {
    kXmlError,   // ManifestMalformed ("Error in XML file!"); the run goes to its finish
    kException,  // RunFailed, the application's exception box; the run ends without its finish
  };
  Box box = Box::kXmlError;
  std::string caption;  // kManifestMalformedCaption for kXmlError; empty for kException
  std::string text;
  // The event that reports it: ManifestMalformed, or RunFailed for kException.
  [[nodiscard]] Event AsEvent() const;
};

// The root element's attributes that bind a publication to its time and its game, as the text
// gives them (nothing where an attribute is absent). Whether they are read, and how strictly,
// depends on the run (manifest_terms.h): an unsigned run ignores serial and expiry.
struct ManifestRoot {
  std::optional<std::string> serial;
  std::optional<std::string> expires;
  std::optional<std::string> game;
  bool operator==(const ManifestRoot&) const = default;
};

struct [[nodiscard]] ManifestResult {
  std::vector<File> entries;  // ordered by FilePathLess, equal paths keep the first
  File self;                  // the "self" entry, or the default entry
  ManifestRoot root;
  // PathTooLong of paths cut to the converter's limit, in document order; the caller reports
  // them before anything else. Reading went on with the cut path.
  std::vector<Event> warnings;
  // Set when the manifest is refused; `entries` and `self` are then empty.
  std::optional<ManifestRefusal> refusal;
  explicit operator bool() const { return !refusal; }
};

// Reads the manifest text. Reports nothing and throws nothing: the caller reports the warnings
// and the refusal. Refused as "Error in XML file!": malformed XML (an element that carries one
// attribute twice included: "Duplicate attribute: <name>"), an element named "timestamp",
// an entry without a valid hash, of size 0 or less, or whose path is not a path inside the
// folder (IsPathInsideFolder under `rules`: the Windows build also refuses device names and
// names ending in a dot or a blank), a self entry whose path does not, and an entry or self
// entry whose optional "length" is not one ParseLengthText reads, and an entry whose optional
// "sha256" is not 64 hexadecimal digits. Refused as an exception: a self entry's invalid hash
// ("Invalid hash: <text>") or sha256 ("Invalid sha256: <text>") and a time stamp that is not
// hexadecimal ("'0x<text>' is not a valid integer value"). A self element without a path
// names no program: it is skipped whole and the self entry stays the default entry.
[[nodiscard]] ManifestResult ParseManifest(std::string text, PathRules rules = kHostPathRules);

}  // namespace engine
