#include "engine/resume_journal.h"

#include <algorithm>
#include <array>

#include "engine/md5.h"
#include "engine/temporary_files.h"
#include "platform/exception.h"

namespace engine {
namespace {

constexpr std::string_view kMagic = "UPDRESM1";
constexpr std::string_view kPatchMagic = "UPDPTCH1";
static_assert(kMagic.size() == kPatchMagic.size());
constexpr std::size_t kChecksumSize = 16;

void PutNumber(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::uint64_t TakeNumber(std::string_view& in, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= std::uint64_t{static_cast<unsigned char>(in[static_cast<std::size_t>(i)])} << (8 * i);
  in.remove_prefix(static_cast<std::size_t>(bytes));
  return value;
}

Md5Digest TakeDigest(std::string_view& in) {
  Md5Digest digest;
  for (auto& byte : digest) byte = static_cast<unsigned char>(in[0]), in.remove_prefix(1);
  return digest;
}

Md5Digest Checksum(std::string_view bytes) {
  Md5 md5;
  Md5Digest digest;
  if (!md5.Init() || !md5.Update(bytes.data(), bytes.size()) || !md5.Final(digest))
    platform::ThrowAssertion("MD5 of a resume journal", "DownloaderThread");
  return digest;
}

// ".name.<digits>" + suffix: the part before the suffix, or nothing.
std::optional<std::string> StemOf(const std::string& name, std::string_view suffix) {
  if (!std::string_view(name).ends_with(suffix)) return std::nullopt;
  return name.substr(0, name.size() - suffix.size());
}

// The point lies inside the entry's stream and output: a journal that vouches for more would
// have the whole temporary rehashed for nothing (a sparse one of any size costs no disk).
bool WithinEntry(const ResumePoint& point, const File& entry) {
  if (point.blockEnd.bit / 8 >= static_cast<std::uint64_t>(std::max<std::int64_t>(entry.size, 0)))
    return false;
  return !entry.length || point.blockEnd.output <= static_cast<std::uint64_t>(*entry.length);
}

}  // namespace

std::string EncodeResumeJournal(const ResumePoint& point) {
  std::string out(point.patch ? kPatchMagic : kMagic);
  out.append(reinterpret_cast<const char*>(point.entryHash.data()), point.entryHash.size());
  PutNumber(out, static_cast<std::uint64_t>(point.entrySize), 8);
  PutNumber(out, point.blockEnd.bit, 8);
  PutNumber(out, point.blockEnd.output, 8);
  PutNumber(out, point.blockEnd.crc, 4);
  out.push_back(point.blockEnd.level);
  out.append(reinterpret_cast<const char*>(point.outputDigest.data()), point.outputDigest.size());
  const Md5Digest checksum = Checksum(out);
  out.append(reinterpret_cast<const char*>(checksum.data()), checksum.size());
  return out;
}

std::optional<ResumePoint> DecodeResumeJournal(std::string_view record) {
  const bool patch = record.starts_with(kPatchMagic);
  if (record.size() != kResumeJournalSize || !(patch || record.starts_with(kMagic)))
    return std::nullopt;
  std::string_view stored = record.substr(record.size() - kChecksumSize);
  if (TakeDigest(stored) != Checksum(record.substr(0, record.size() - kChecksumSize)))
    return std::nullopt;
  std::string_view in = record.substr(kMagic.size());
  ResumePoint point;
  point.patch = patch;
  point.entryHash = TakeDigest(in);
  point.entrySize = static_cast<std::int64_t>(TakeNumber(in, 8));
  point.blockEnd.bit = TakeNumber(in, 8);
  point.blockEnd.output = TakeNumber(in, 8);
  point.blockEnd.crc = static_cast<std::uint32_t>(TakeNumber(in, 4));
  point.blockEnd.level = in[0];
  in.remove_prefix(1);
  point.outputDigest = TakeDigest(in);
  if (point.blockEnd.level < '1' || point.blockEnd.level > '9') return std::nullopt;
  return point;
}

std::string JournalNameFor(const std::string& temporaryName) {
  return *StemOf(temporaryName, kTemporarySuffix) + kJournalSuffix;
}

std::optional<std::string> TemporaryNameOfJournal(const std::string& journalName) {
  const auto stem = StemOf(journalName, kJournalSuffix);
  if (!stem) return std::nullopt;
  std::string temporary = *stem + kTemporarySuffix;
  if (!IsTemporaryName(temporary)) return std::nullopt;
  return temporary;
}

bool IsJournalOf(const std::string& journalName, const std::string& name) {
  const auto temporary = TemporaryNameOfJournal(journalName);
  if (!temporary) return false;
  return TemporaryStem(*temporary) == TemporaryStem(TemporaryNameFor(name));
}

std::optional<ResumePoint> ReadResumeJournal(const platform::Folder& folder,
                                             const std::string& journalName) {
  platform::OsFile file;
  if (folder.OpenExistingFile(journalName, file) != 0) return std::nullopt;
  if (file.RegularLength() != kResumeJournalSize) return std::nullopt;
  std::array<char, kResumeJournalSize> record;
  if (file.ReadAt(0, record.data(), record.size()) != 0) return std::nullopt;
  return DecodeResumeJournal(std::string_view(record.data(), record.size()));
}

std::optional<KeptOutput> FindKeptOutput(const platform::Folder& folder, const std::string& name,
                                         const File& entry, const std::set<std::string>& listed) {
  std::optional<KeptOutput> found;
  for (const std::string& journal : folder.Entries()) {
    if (!IsJournalOf(journal, name) || listed.contains(journal)) continue;
    const std::string temporary = *TemporaryNameOfJournal(journal);
    // The journal of a listed file vouches for nothing of a run's: it goes alone.
    if (listed.contains(temporary)) {
      folder.Delete(journal);
      continue;
    }
    const std::optional<ResumePoint> point = ReadResumeJournal(folder, journal);
    bool usable = !found && point && point->entryHash == entry.hash &&
                  point->entrySize == entry.size && WithinEntry(*point, entry);
    if (usable) {
      // Opened as it will be continued: a file this user's run left, never a planted one.
      platform::OsFile file;
      usable = folder.OpenExistingFile(temporary, file) == 0 &&
               file.RegularLength().value_or(0) >= point->blockEnd.output;
    }
    if (usable) {
      found = KeptOutput{temporary, journal, *point};
      continue;
    }
    // The names only: whatever they lead to stays as it is.
    folder.Delete(journal);
    folder.Delete(temporary);
  }
  return found;
}

}  // namespace engine
