/*
 * Reads, edits and writes a table of resources stored behind the bytes of a program file. Reading
 * starts from the end: LocateBundle picks where the footer must end, FindFooter checks it and
 * works back to the start of the bundle, and ParseResourceBundle decodes the entries, refusing the
 * whole table on the first error. SplitProgramFile runs these steps over a file in memory, and
 * JoinProgramFile does the reverse with SerializeResourceBundle. Set and Remove check no names or
 * sizes, so a bad entry is refused only when the bundle is serialized.
 */
#include "platform/resource_bundle.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/byte_reader.h"
#include "platform/pe_certificate_table.h"

namespace platform {
namespace {

constexpr char kMagic[8] = {'V', 'T', 'R', 'L', 'R', 'S', 'R', 'C'};
// Two bytes each for type, id, name length and reserved, four for the data length: 4 * 2 + 4 = 12.
constexpr std::size_t kEntryHeaderSize = 12;

char FoldCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// An empty name passes, as numbered entries need. Bytes from 0x80 up fail whether char is signed
// (negative, so not above 0x20) or unsigned (not below 0x7f).
bool IsValidName(std::string_view name) {
  if (name.size() > kMaxResourceNameLength) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

bool IsKnownType(std::uint16_t type) {
  return type == static_cast<std::uint16_t>(ResourceType::kString) ||
         type == static_cast<std::uint16_t>(ResourceType::kRawData);
}

std::optional<ResourceEntry> ReadEntry(ByteReader& reader) {
  auto type = reader.ReadLE<std::uint16_t>();
  auto id = reader.ReadLE<std::uint16_t>();
  auto nameLength = reader.ReadLE<std::uint16_t>();
  auto reserved = reader.ReadLE<std::uint16_t>();
  auto dataLength = reader.ReadLE<std::uint32_t>();
  if (!type || !id || !nameLength || !reserved || !dataLength) return std::nullopt;
  if (!IsKnownType(*type) || *reserved != 0) return std::nullopt;
  if (*nameLength > kMaxResourceNameLength) return std::nullopt;
  auto name = reader.Take(*nameLength);
  if (!name) return std::nullopt;
  auto data = reader.Take(*dataLength);
  if (!data) return std::nullopt;

  ResourceEntry entry;
  entry.type = static_cast<ResourceType>(*type);
  entry.key.name.assign(name->begin(), name->end());
  if (!IsValidName(entry.key.name)) return std::nullopt;
  if (entry.key.IsName()) {
    if (*id != 0 || entry.type == ResourceType::kString) return std::nullopt;
  } else {
    entry.key.id = *id;
  }
  entry.data.assign(data->begin(), data->end());
  return entry;
}

// The footer that ends `end` bytes into the file, where `tail` holds the bytes just before
// `end`, or the one that ends 1 to `maxPadding` bytes earlier and is followed only by zero bytes.
BundleLocation FindFooter(std::uint64_t end, ByteView tail, std::size_t maxPadding) {
  for (std::size_t padding = 0; padding <= maxPadding; ++padding) {
    // LocateBundle makes the tail no longer than `end`, so passing this test also means footerEnd
    // is at least 16 and the subtractions below cannot wrap.
    if (tail.size() < kBundleFooterSize + padding) break;
    // Each round adds one byte of padding to test, the rounds before having found the later ones
    // zero, so the first nonzero byte ends the search.
    if (padding > 0 && tail[tail.size() - padding] != 0) break;
    ByteView footer = tail.first(tail.size() - padding).last(kBundleFooterSize);
    if (std::memcmp(footer.data(), kMagic, sizeof kMagic) != 0) continue;
    ByteReader reader(footer.subspan(sizeof kMagic));
    const std::uint64_t length = *reader.ReadLE<std::uint64_t>();
    const std::uint64_t footerEnd = end - padding;
    BundleLocation location;
    location.state = BundleLocation::State::kDamaged;
    // With footerEnd 1000 the bundle can have at most 984 bytes: a length of 22 puts it at offset
    // 962, while 985 is damage.
    if (length > kMaxBundleSize || length > footerEnd - kBundleFooterSize) return location;
    location.state = BundleLocation::State::kFound;
    location.offset = footerEnd - kBundleFooterSize - length;
    location.length = length;
    return location;
  }
  return {};
}

}  // namespace

bool ResourceKey::Matches(const ResourceKey& other) const {
  if (IsName() != other.IsName()) return false;
  if (!IsName()) return id == other.id;
  // This form of std::equal takes no end for the second range, so the sizes must be compared
  // first.
  return name.size() == other.name.size() &&
         std::equal(name.begin(), name.end(), other.name.begin(),
                    [](char a, char b) { return FoldCase(a) == FoldCase(b); });
}

// The pointer leads into the vector: a Set that adds an entry, or a Remove, can leave it dangling.
const ResourceEntry* ResourceBundle::Find(ResourceType type, const ResourceKey& key) const {
  for (const ResourceEntry& entry : entries_)
    if (entry.type == type && entry.key.Matches(key)) return &entry;
  return nullptr;
}

void ResourceBundle::Set(ResourceEntry entry) {
  for (ResourceEntry& existing : entries_) {
    if (existing.type == entry.type && existing.key.Matches(entry.key)) {
      // The whole entry is replaced, key included, so the new spelling of a name wins while the
      // position in the table stays.
      existing = std::move(entry);
      return;
    }
  }
  entries_.push_back(std::move(entry));
}

bool ResourceBundle::Remove(ResourceType type, const ResourceKey& key) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const ResourceEntry& entry) {
    return entry.type == type && entry.key.Matches(key);
  });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

std::optional<ResourceBundle> ParseResourceBundle(ByteView bytes) {
  if (bytes.size() > kMaxBundleSize) return std::nullopt;
  ByteReader reader(bytes);
  auto version = reader.ReadLE<std::uint32_t>();
  auto count = reader.ReadLE<std::uint32_t>();
  if (!count || *version != kBundleVersion || *count > kMaxBundleEntries) return std::nullopt;
  // Every entry needs at least its header: a count the bytes cannot hold is damage.
  if (*count > reader.Remaining() / kEntryHeaderSize) return std::nullopt;

  ResourceBundle bundle;
  for (std::uint32_t i = 0; i < *count; ++i) {
    std::optional<ResourceEntry> entry = ReadEntry(reader);
    // Set would silently replace an earlier entry, so a repeated key must be caught before it;
    // names differing only in case count as repeated.
    if (!entry || bundle.Find(entry->type, entry->key)) return std::nullopt;
    bundle.Set(std::move(*entry));
  }
  if (!reader.AtEnd()) return std::nullopt;
  return bundle;
}

Bytes SerializeResourceBundle(const ResourceBundle& bundle) {
  const auto& entries = bundle.Entries();
  if (entries.size() > kMaxBundleEntries) throw std::length_error("too many resources");
  Bytes out;
  AppendLE<std::uint32_t>(out, kBundleVersion);
  AppendLE<std::uint32_t>(out, static_cast<std::uint32_t>(entries.size()));
  for (const ResourceEntry& entry : entries) {
    if (!IsValidName(entry.key.name))
      throw std::length_error("resource name must be 1-255 printable ASCII characters");
    if (entry.key.IsName() && entry.type == ResourceType::kString)
      throw std::length_error("strings are numbered, not named");
    // Checked before the length is cast to 32 bits below, which would cut off a larger size.
    if (entry.data.size() > kMaxBundleSize) throw std::length_error("resource too big");
    AppendLE(out, static_cast<std::uint16_t>(entry.type));
    AppendLE<std::uint16_t>(out, entry.key.IsName() ? 0 : entry.key.id);
    AppendLE(out, static_cast<std::uint16_t>(entry.key.name.size()));
    AppendLE<std::uint16_t>(out, 0);
    AppendLE(out, static_cast<std::uint32_t>(entry.data.size()));
    AppendBytes(out, entry.key.name);
    AppendBytes(out, entry.data);
  }
  if (out.size() > kMaxBundleSize) throw std::length_error("resource bundle too big");
  const std::uint64_t length = out.size();
  out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
  AppendLE(out, length);
  return out;
}

BundleLocation LocateBundle(std::uint64_t fileSize, const ReadAtFunction& read) {
  Bytes head(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kPeHeaderBytes)));
  if (!read(0, head)) return {};
  std::uint64_t end = fileSize;
  std::size_t maxPadding = 0;
  const std::optional<CertificateTable> table = FindCertificateTable(fileSize, head);
  if (table) {
    end = table->offset;
    maxPadding = kMaxCertificatePadding;
  }
  Bytes tail(
      static_cast<std::size_t>(std::min<std::uint64_t>(end, kBundleFooterSize + maxPadding)));
  BundleLocation location;
  if (read(end - tail.size(), tail)) location = FindFooter(end, tail, maxPadding);
  // Set last because FindFooter returns a fresh location; a signed file without a bundle is thus
  // kNone with isSigned true.
  location.isSigned = table.has_value();
  return location;
}

ProgramFile SplitProgramFile(ByteView file) {
  ProgramFile result;
  // `program` is a view into the caller's bytes, which must outlive the result; it stays the whole
  // file unless a bundle is both found and parsed.
  result.program = file;
  BundleLocation location =
      LocateBundle(file.size(), [file](std::uint64_t offset, std::span<std::uint8_t> out) {
        // Subtracting avoids the sum of offset and size, which could wrap around and pass.
        if (offset > file.size() || out.size() > file.size() - offset) return false;
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return true;
      });
  result.state = location.state;
  result.isSigned = location.isSigned;
  if (location.state != BundleLocation::State::kFound) return result;
  std::optional<ResourceBundle> bundle =
      ParseResourceBundle(file.subspan(location.offset, location.length));
  if (!bundle) {
    result.state = BundleLocation::State::kDamaged;
    return result;
  }
  result.program = file.first(location.offset);
  result.bundle = std::move(*bundle);
  return result;
}

// Does not look for a bundle already in `program`: pass the part SplitProgramFile returns, or the
// old one stays in front of the new.
Bytes JoinProgramFile(ByteView program, const ResourceBundle& bundle) {
  Bytes out(program.begin(), program.end());
  Bytes tail = SerializeResourceBundle(bundle);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

}  // namespace platform
