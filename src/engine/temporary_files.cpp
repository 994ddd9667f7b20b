/*
 * Builds and recognises the names under which files are written before they are put in place, and
 * clears a folder tree of what earlier runs left under such names. The sweep and the later removal
 * form a pair: the first deletes leftovers and returns the output worth resuming, the second takes
 * that list once the download list is known and deletes what is no longer to be fetched.
 * Recognition mirrors construction, so a change to the name's form must reach both. Entry paths
 * are converted to local UTF-8 paths before any comparison with folder contents.
 */
#include "engine/temporary_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string_view>

#include "engine/hex_text.h"
#include "engine/resume_journal.h"
#include "platform/process.h"
#include "platform/text.h"

namespace engine {
namespace {

constexpr std::size_t kRandomDigits = kTemporaryRandomDigits;
constexpr std::size_t kMaxEntryName = 255;
// "." before the name, "." and the digits after it, then the suffix.
constexpr std::size_t kAddedLength =
    1 + 1 + kRandomDigits + std::string_view(kTemporarySuffix).size();
// A taken name is someone else's file; a few fresh draws get past any such chance.
constexpr int kCreateAttempts = 8;

std::string RandomDigits() {
  // Seeded once per thread; the process id and the clock keep two processes apart even where
  // the system's random device is weak.
  thread_local std::mt19937_64 generator = [] {
    std::random_device device;
    const auto now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // The clock value goes in as two halves because a seed sequence keeps only 32 bits of each
    // element.
    std::seed_seq seed{device(), device(), static_cast<unsigned>(platform::ProcessId()),
                       static_cast<unsigned>(now), static_cast<unsigned>(now >> 32)};
    return std::mt19937_64(seed);
  }();
  static_assert(kRandomDigits <= 2 * sizeof(std::uint64_t));
  const std::uint64_t bits = generator();
  std::array<std::uint8_t, sizeof bits> bytes{};
  std::memcpy(bytes.data(), &bits, sizeof bits);
  // Eight random bytes give 16 hex digits, of which the first 12 are kept, so a name carries 48
  // random bits.
  return HexText(bytes).substr(0, kRandomDigits);
}

// The name cut to at most `limit` bytes without splitting a UTF-8 character.
std::string Shortened(std::string name, std::size_t limit) {
  if (name.size() <= limit) return name;
  // `end` is the first byte to go. While it is a continuation byte the cut lies inside a
  // character, so it moves back to that character's lead byte. With a limit of 233 and a
  // three-byte character at 232 to 234, it ends at 232 and the whole character is dropped.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  name.resize(end);
  return name;
}

// Lower case only: a name with upper-case digits does not count as a temporary, so the sweep
// leaves it.
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::string TemporaryNameFor(const std::string& name) {
  // The added parts take 1 + 1 + 12 + 8 = 22 bytes, so names of up to 233 bytes stay whole.
  return "." + Shortened(name, kMaxEntryName - kAddedLength) + "." + RandomDigits() +
         kTemporarySuffix;
}

std::string TemporaryStem(const std::string& temporaryName) {
  const std::size_t tail = kRandomDigits + std::string_view(kTemporarySuffix).size();
  // ".data.pak.0123456789ab.partial" gives ".data.pak.", with the last dot kept. The minimum stops
  // the unsigned subtraction from wrapping on a shorter name, which gives an empty stem.
  return temporaryName.substr(0, temporaryName.size() - std::min(tail, temporaryName.size()));
}

bool IsTemporaryName(const std::string& fileName) {
  const std::string_view name = fileName;
  const std::string_view suffix = kTemporarySuffix;
  // At least one character of the target's name between the leading "." and the digits.
  if (name.size() < kAddedLength + 1 || name.front() != '.' || !name.ends_with(suffix))
    return false;
  // The length check above keeps these subtractions from wrapping.
  const std::string_view digits =
      name.substr(name.size() - suffix.size() - kRandomDigits, kRandomDigits);
  if (name[name.size() - suffix.size() - kRandomDigits - 1] != '.') return false;
  for (char c : digits)
    if (!IsHexDigit(c)) return false;
  return true;
}

int CreateTemporaryFor(const platform::Folder& folder, const std::string& name,
                       platform::OsFile& file, std::string& temporary) {
  temporary.clear();
  // Starting from the "exists" error lets the loop run its first attempt. Any other error ends it
  // at once, and eight taken names in a row return this one.
  int error = platform::kFileExistsError;
  for (int attempt = 0; attempt < kCreateAttempts && error == platform::kFileExistsError;
       ++attempt) {
    std::string candidate = TemporaryNameFor(name);
    error = folder.CreateNewFile(candidate, file);
    if (error == 0) temporary = std::move(candidate);
  }
  return error;
}

ListedNames ListedNamesOf(const std::vector<File>& entries) {
  ListedNames listed;
  for (const File& entry : entries) {
    const std::string local = platform::LocalPath(platform::Utf16ToUtf8(entry.path));
    listed[platform::ExtractFileDir(local)].insert(platform::ExtractFileName(local));
  }
  return listed;
}

std::vector<KeptOutputNames> RemoveStaleTemporaries(const platform::Folder& installFolder,
                                                    const std::vector<File>& entries) {
  // Folder -> the entries named in it.
  std::map<std::string, std::vector<const File*>> folders{{"", {}}};
  for (const File& entry : entries) {
    const std::string local = platform::LocalPath(platform::Utf16ToUtf8(entry.path));
    folders[platform::ExtractFileDir(local)].push_back(&entry);
  }
  const ListedNames listed = ListedNamesOf(entries);
  // Stands in for folders without listed names, so that `published` can be a reference in either
  // case.
  const std::set<std::string> none;
  std::vector<KeptOutputNames> keptOutputs;
  for (const auto& [relative, named] : folders) {
    const auto listedThere = listed.find(relative);
    const std::set<std::string>& published =
        listedThere == listed.end() ? none : listedThere->second;
    platform::Folder folder;
    if (installFolder.OpenFolder(relative, folder) != 0) continue;
    // The listing is taken once, before anything is deleted, and serves both passes below.
    const std::vector<std::string> names = folder.Entries();
    std::set<std::string> journalStems;
    for (const std::string& name : names)
      if (const auto temporary = TemporaryNameOfJournal(name))
        journalStems.insert(TemporaryStem(*temporary));
    std::set<std::string> kept;
    // Without a journal in the folder no output can be resumed, so the entries are not looked at.
    for (const File* entry : journalStems.empty() ? std::vector<const File*>{} : named) {
      const std::string name =
          platform::ExtractFileName(platform::LocalPath(platform::Utf16ToUtf8(entry->path)));
      // The random digits drawn here are cut off again by the stem, so only the name part is
      // compared. It is a cheap filter: long names that shorten alike share a stem, and
      // FindKeptOutput makes the decision.
      if (!journalStems.contains(TemporaryStem(TemporaryNameFor(name)))) continue;
      if (const auto output = FindKeptOutput(folder, name, *entry, published)) {
        kept.insert(TemporaryOf(*output));
        kept.insert(JournalOf(*output));
        keptOutputs.push_back({entry->path, relative, TemporaryOf(*output), JournalOf(*output)});
      }
    }
    for (const std::string& name : names) {
      const bool left = IsTemporaryName(name) || TemporaryNameOfJournal(name).has_value();
      // The names in `kept` must be complete by now, since a temporary and its journal are deleted
      // unless both were entered above.
      if (left && !kept.contains(name) && !published.contains(name)) folder.Delete(name);
    }
  }
  return keptOutputs;
}

void RemoveKeptOutputOfCurrentFiles(const platform::Folder& installFolder,
                                    const std::vector<KeptOutputNames>& kept,
                                    const std::vector<File>& toFetch) {
  std::set<std::u16string> fetched;
  for (const File& entry : toFetch) fetched.insert(entry.path);
  for (const KeptOutputNames& output : kept) {
    if (fetched.contains(output.path)) continue;
    platform::Folder folder;
    if (installFolder.OpenFolder(output.folder, folder) != 0) continue;
    // With the journal gone first, an interruption here leaves a temporary that no journal vouches
    // for, which the next sweep removes.
    folder.Delete(output.journal);
    folder.Delete(output.temporary);
  }
}

}  // namespace engine
