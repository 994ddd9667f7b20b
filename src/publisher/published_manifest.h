#pragma once
// The manifest as the publisher writes and re-reads it:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <files serial="1767225600" expires="2026-01-31T00:00:00Z" game="system\game">
//     <self path="updater" hash="…32 hex…" sha256="…64 hex…" size="81234" length="200112"/>
//     <critical path="bin\game" hash="…" sha256="…" size="52311" length="131072"
//               timestamp="1DC6F3A2B4C5D6E"/>
//     <normal path="config\user.cfg" hash="…" sha256="…" size="311" length="977"
//             timestamp="1DC6F3A2B4C5D6E" once="once"/>
//   </files>
//
// "hash" is the file's MD5, "sha256" its SHA-256, both of the uncompressed bytes. "size" is the
// length of the file's ".bz2", "length" the file's own: the updater refuses output beyond it and
// knows before it writes whether the disk holds the update. Readers ignore attributes they do
// not know. A big file's entry also has "chunks", after "length": the SHA-256 of its chunk index
// "NAME.bz2.chunks" (engine/chunk_index.h), 64 lower-case digits.
//
// The root's attributes, each only when set and in this order: "serial", a number that grows
// with every signed publication, so that an updater that remembers the highest it accepted
// refuses an older one; "expires", the UTC second after which updaters refuse the manifest;
// "game", the game program path of the updaters the publication is for.
//
// Pure functions from values to bytes and back; nothing here touches a file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace publisher {

struct PublishedEntry {
  std::string path;  // manifest form, "\" separators
  bool critical = false;
  bool once = false;
  std::string
      hash;  // 32 lower-case hexadecimal digits; empty when a read manifest had no valid one
  std::int64_t size = 0;  // length of the ".bz2"
  std::uint64_t timestamp = 0;
  // The file's own length; written when known. Read manifests: nothing when absent or invalid.
  std::optional<std::int64_t> length;
  // SHA-256 of the file's chunk index, lower-case hexadecimal; empty when it has none (read
  // manifests: also when the value is not 64 hexadecimal digits). Never on the self entry.
  std::string chunks;
  // Read manifests only: false when the path is not one the updater accepts as a file inside
  // its folder, so that nothing on the server is deleted under that name.
  bool contained = true;
  // SHA-256 of the file, lower-case hexadecimal; written when not empty. Read manifests: empty
  // when absent or not 64 hexadecimal digits.
  std::string sha256;
};

struct PublishedManifest {
  std::optional<PublishedEntry> self;  // path, hash, sha256, size and length are used
  std::vector<PublishedEntry> entries;
  // Root attributes, written when set. Read manifests: `serial` only when it is a valid serial
  // (engine::ParseSerialText); `expires` and `game` as they stand.
  std::optional<std::uint64_t> serial;
  std::optional<std::string> expires;  // as FormatExpiryText writes it
  std::optional<std::string> game;
};

// The UTC time `unixSeconds` as "expires" carries it: "YYYY-MM-DDTHH:MM:SSZ".
[[nodiscard]] std::string FormatExpiryText(std::int64_t unixSeconds);

// The document for `manifest`, entries in the given order, attribute values escaped.
[[nodiscard]] std::string WriteManifestXml(const PublishedManifest& manifest);

struct [[nodiscard]] ManifestReadResult {
  bool ok = false;
  std::string error;  // the parser's description when !ok
  PublishedManifest manifest;
};

// Reads a manifest for an incremental publish. Entries keep what can be read: a hash that is
// not 32 hexadecimal digits, or a time stamp that is not hexadecimal, is left empty / 0 so the
// file is compressed again rather than trusted; a path that the updater would refuse is kept
// and marked not `contained`. A self element without a path is no self entry, as for the
// updater.
[[nodiscard]] ManifestReadResult ReadManifestXml(std::string_view xml);

}  // namespace publisher
