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

// What the two kinds share, read the same way.
struct RecordFields {
  Md5Digest entryHash{};
  std::int64_t entrySize = 0;
  std::uint64_t bit = 0;
  std::uint64_t output = 0;
  std::uint32_t crc = 0;
  char level = '9';
  Md5Digest outputDigest{};
};

std::string Encode(std::string_view magic, const RecordFields& fields) {
  std::string out(magic);
  out.append(reinterpret_cast<const char*>(fields.entryHash.data()), fields.entryHash.size());
  PutNumber(out, static_cast<std::uint64_t>(fields.entrySize), 8);
  PutNumber(out, fields.bit, 8);
  PutNumber(out, fields.output, 8);
  PutNumber(out, fields.crc, 4);
  out.push_back(fields.level);
  out.append(reinterpret_cast<const char*>(fields.outputDigest.data()), fields.outputDigest.size());
  const Md5Digest checksum = Checksum(out);
  out.append(reinterpret_cast<const char*>(checksum.data()), checksum.size());
  return out;
}

RecordFields FieldsOf(const DownloadPoint& point) {
  return {point.entryHash,    point.entrySize,      point.blockEnd.bit, point.blockEnd.output,
          point.blockEnd.crc, point.blockEnd.level, point.outputDigest};
}

// No check sum is known at a chunk's start: its field stays 0.
RecordFields FieldsOf(const PatchPoint& point) {
  return {point.entryHash, point.entrySize,   point.nextBit, point.output, 0,
          point.level,     point.outputDigest};
}

// The record names `entry` and lies inside its stream and output: a journal that vouches for
// more would have the whole temporary rehashed for nothing (a sparse one of any size costs no
// disk).
bool Fits(const RecordFields& record, const File& entry) {
  if (record.entryHash != entry.hash || record.entrySize != entry.size) return false;
  if (record.bit / 8 >= static_cast<std::uint64_t>(std::max<std::int64_t>(entry.size, 0)))
    return false;
  return !entry.length || record.output <= static_cast<std::uint64_t>(*entry.length);
}

}  // namespace

std::string EncodeJournal(const DownloadPoint& point) {
  return Encode(kMagic, FieldsOf(point));
}

std::string EncodeJournal(const PatchPoint& point) {
  return Encode(kPatchMagic, FieldsOf(point));
}

std::optional<JournalRecord> DecodeJournal(std::string_view record) {
  const bool patch = record.starts_with(kPatchMagic);
  if (record.size() != kResumeJournalSize || !(patch || record.starts_with(kMagic)))
    return std::nullopt;
  std::string_view stored = record.substr(record.size() - kChecksumSize);
  if (TakeDigest(stored) != Checksum(record.substr(0, record.size() - kChecksumSize)))
    return std::nullopt;
  std::string_view in = record.substr(kMagic.size());
  RecordFields fields;
  fields.entryHash = TakeDigest(in);
  fields.entrySize = static_cast<std::int64_t>(TakeNumber(in, 8));
  fields.bit = TakeNumber(in, 8);
  fields.output = TakeNumber(in, 8);
  fields.crc = static_cast<std::uint32_t>(TakeNumber(in, 4));
  fields.level = in[0];
  in.remove_prefix(1);
  fields.outputDigest = TakeDigest(in);
  if (fields.level < '1' || fields.level > '9') return std::nullopt;
  if (patch)
    return PatchPoint{fields.entryHash, fields.entrySize, fields.bit,
                      fields.output,    fields.level,     fields.outputDigest};
  return DownloadPoint{fields.entryHash,
                       fields.entrySize,
                       {fields.bit, fields.output, fields.crc, fields.level},
                       fields.outputDigest};
}

const std::string& TemporaryOf(const KeptOutput& kept) {
  return std::visit([](const auto& output) -> const std::string& { return output.temporary; },
                    kept);
}

const std::string& JournalOf(const KeptOutput& kept) {
  return std::visit([](const auto& output) -> const std::string& { return output.journal; }, kept);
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

std::optional<JournalRecord> ReadJournal(const platform::Folder& folder,
                                         const std::string& journalName) {
  platform::OsFile file;
  if (folder.OpenExistingFile(journalName, file) != 0) return std::nullopt;
  if (file.RegularLength() != kResumeJournalSize) return std::nullopt;
  std::array<char, kResumeJournalSize> record;
  if (file.ReadAt(0, record.data(), record.size()) != 0) return std::nullopt;
  return DecodeJournal(std::string_view(record.data(), record.size()));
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
    const std::optional<JournalRecord> record = ReadJournal(folder, journal);
    const RecordFields fields =
        record ? std::visit([](const auto& point) { return FieldsOf(point); }, *record)
               : RecordFields{};
    bool usable = !found && record && Fits(fields, entry);
    if (usable) {
      // Opened as it will be continued: a file this user's run left, never a planted one.
      platform::OsFile file;
      usable = folder.OpenExistingFile(temporary, file) == 0 &&
               file.RegularLength().value_or(0) >= fields.output;
    }
    if (usable) {
      if (const auto* download = std::get_if<DownloadPoint>(&*record))
        found = KeptDownload{temporary, journal, *download};
      else
        found = KeptPatch{temporary, journal, std::get<PatchPoint>(*record)};
      continue;
    }
    // The names only: whatever they lead to stays as it is.
    folder.Delete(journal);
    folder.Delete(temporary);
  }
  return found;
}

}  // namespace engine
