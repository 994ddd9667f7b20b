#pragma once
// The resource bundle: how a Linux program file carries its own resources (settings record,
// image pack, font, form data, string table) the way a Windows program carries them in its
// resource section. The bundle is appended to the program file and found from its end.
//
// Layout, all integers little-endian:
//
//   program file := program bytes | bundle (B bytes) | footer (16 bytes)
//   footer       := magic "VTRLRSRC" (8) | u64 B
//   bundle       := u32 version (1) | u32 entry count n | n entries, ending exactly at B
//   entry        := u16 type | u16 id | u16 name length m | u16 reserved (0) | u32 data length d
//                   | m name bytes | d data bytes
//
// The type is the Windows resource type number (6 string, 10 raw data). An entry is named by
// its id when m is 0, otherwise by its name (printable ASCII, at most 255 bytes; names compare
// without case, as resource names do). A string entry is always numbered and holds UTF-8 text.
// Each (type, key) occurs once. Example: a bundle with only the string 4 = "Hi" is
//   01 00 00 00 | 01 00 00 00 | 06 00 04 00 00 00 00 00 02 00 00 00 | 48 69
// followed by the footer "VTRLRSRC" 16 00 00 00 00 00 00 00.
//
// Everything here is a pure function of bytes: a bundle that breaks any rule above is damaged,
// and a damaged bundle yields nothing, never a partial table. `strip` drops the bundle (it is
// no part of the ELF image), so strip before attaching. A Windows program keeps the same
// layout after its PE image; signing it (Authenticode) appends a certificate table behind the
// footer, where the reader looks too. Sign after attaching: the writers refuse a signed file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

enum class ResourceType : std::uint16_t { kString = 6, kRawData = 10 };

inline constexpr std::size_t kBundleFooterSize = 16;
inline constexpr std::uint32_t kBundleVersion = 1;
// Caps that keep a damaged or hostile file from asking for absurd amounts of memory.
inline constexpr std::uint64_t kMaxBundleSize = 256ull << 20;
inline constexpr std::uint32_t kMaxBundleEntries = 65536;
inline constexpr std::size_t kMaxResourceNameLength = 255;

// A resource's key: a numeric id (name empty) or a name.
struct ResourceKey {
  std::uint16_t id = 0;
  std::string name;

  static ResourceKey Id(std::uint16_t id) { return ResourceKey{id, {}}; }
  static ResourceKey Name(std::string_view name) { return ResourceKey{0, std::string(name)}; }
  [[nodiscard]] bool IsName() const { return !name.empty(); }
  // Same id, or names equal without regard to ASCII case.
  [[nodiscard]] bool Matches(const ResourceKey& other) const;
};

struct ResourceEntry {
  ResourceType type = ResourceType::kRawData;
  ResourceKey key;
  Bytes data;
};

class ResourceBundle {
 public:
  [[nodiscard]] const std::vector<ResourceEntry>& Entries() const { return entries_; }
  [[nodiscard]] const ResourceEntry* Find(ResourceType type, const ResourceKey& key) const;
  // Adds the entry or replaces the one with the same type and key.
  void Set(ResourceEntry entry);
  // True when an entry was removed.
  bool Remove(ResourceType type, const ResourceKey& key);

 private:
  std::vector<ResourceEntry> entries_;
};

// The bundle's bytes without the footer; nothing when the bundle breaks a rule.
[[nodiscard]] std::optional<ResourceBundle> ParseResourceBundle(ByteView bytes);
// The bundle's bytes followed by its footer. Throws std::length_error for a bundle that the
// reader would refuse (name too long or not printable ASCII, too many entries, too big).
[[nodiscard]] Bytes SerializeResourceBundle(const ResourceBundle& bundle);

// Reads exactly `out.size()` bytes of a program file at `offset`; false when it cannot.
using ReadAtFunction = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> out)>;

struct BundleLocation {
  enum class State { kNone, kFound, kDamaged };
  State state = State::kNone;
  std::uint64_t offset = 0;  // of the bundle; also the length of the program bytes
  std::uint64_t length = 0;  // of the bundle, footer excluded
  // A signed Windows program: its signature covers every byte before the certificate table
  // that follows the bundle, so any change to the file breaks it.
  bool isSigned = false;
};

// Where the bundle of a program file of `fileSize` bytes lies. Its footer ends at the file's
// end or, in a signed Windows program (pe_certificate_table.h), before the certificate table
// and the zero bytes that align it: signing appends the table after the bundle, which the
// signature then covers. Reads the file's first kPeHeaderBytes and the footer's bytes, nothing
// else; a failed read finds no bundle.
[[nodiscard]] BundleLocation LocateBundle(std::uint64_t fileSize, const ReadAtFunction& read);

// A whole program file split into its program bytes and its bundle. A file without a bundle
// has an empty bundle; a file whose footer is present but whose bundle is damaged is kDamaged.
// `program` ends where the bundle starts: a signed program's certificate table is not in it.
struct ProgramFile {
  BundleLocation::State state = BundleLocation::State::kNone;
  ByteView program;
  ResourceBundle bundle;
  bool isSigned = false;  // see BundleLocation
};
[[nodiscard]] ProgramFile SplitProgramFile(ByteView file);

// The program bytes followed by the bundle and its footer.
[[nodiscard]] Bytes JoinProgramFile(ByteView program, const ResourceBundle& bundle);

}  // namespace platform
