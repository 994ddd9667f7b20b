#pragma once
// A big file's download can be taken up where it stopped: bzip2 compresses every block on its
// own, so once a block's output is written, the request for the rest can start at the next
// block. Beside the file's temporary (temporary_files.h) lies its journal, the last such
// point: ".name.<digits>.partial" has ".name.<digits>.journal".
//
// The journal is one fixed-size record that ends with the MD5 of the bytes before it, replaced
// as a whole (written under a temporary name, then renamed), so a journal half-written when the
// process died is either the previous one or refused. It also holds a digest of the output it
// vouches for: after a power cut the temporary may hold other bytes than were written, and the
// rehash on resume finds that out before anything is requested.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "engine/file_record.h"
#include "engine/parallel_bzip2.h"
#include "platform/folder.h"

namespace engine {

// Where a download stopped: where the next block starts in the compressed stream, the output
// before it, the combined check sum of the blocks before it and the stream's block size digit.
// The request for the rest starts at that block.
struct DownloadPoint {
  // The entry the output belongs to: another publication of the file starts afresh.
  Md5Digest entryHash{};
  std::int64_t entrySize = 0;
  ParallelBzip2::BlockEnd blockEnd;
  // The check of the first blockEnd.output bytes of output: their MD5, or the first 16 bytes
  // of their SHA-256 for an entry that has one (content_digest.h).
  Md5Digest outputDigest{};

  bool operator==(const DownloadPoint&) const = default;
};

// Where a patch stopped (patch.h): the output is a run of whole chunks of the new version, and
// the next chunk's blocks start at `nextBit`. No combined check sum is known there, so a download
// cannot go on from it, and a patch takes it up only as far as the chunks' digests prove.
struct PatchPoint {
  Md5Digest entryHash{};
  std::int64_t entrySize = 0;
  std::uint64_t nextBit = 0;
  std::uint64_t output = 0;  // the bytes of the whole chunks written
  char level = '9';          // the stream's block size digit
  Md5Digest outputDigest{};  // as DownloadPoint's

  bool operator==(const PatchPoint&) const = default;
};

using JournalRecord = std::variant<DownloadPoint, PatchPoint>;

inline constexpr std::size_t kResumeJournalSize = 85;
inline constexpr const char* kJournalSuffix = ".journal";

// Both kinds are records of one size and layout, told apart by their magic.
[[nodiscard]] std::string EncodeJournal(const DownloadPoint& point);
[[nodiscard]] std::string EncodeJournal(const PatchPoint& point);
// Nothing for anything but a whole, intact record of either kind.
[[nodiscard]] std::optional<JournalRecord> DecodeJournal(std::string_view record);

// The journal's name for a temporary's name, and back; nothing when the name is not of that form.
[[nodiscard]] std::string JournalNameFor(const std::string& temporaryName);
[[nodiscard]] std::optional<std::string> TemporaryNameOfJournal(const std::string& journalName);
// True when `journalName` is the journal of a temporary of the file `name`.
[[nodiscard]] bool IsJournalOf(const std::string& journalName, const std::string& name);

// The journal `journalName` in `folder`, when it holds an intact record.
[[nodiscard]] std::optional<JournalRecord> ReadJournal(const platform::Folder& folder,
                                                       const std::string& journalName);

// Output an interrupted run kept for the file `name` in `folder`, of a download or of a patch.
template <typename Point>
struct Kept {
  std::string temporary;
  std::string journal;
  Point point;
};
using KeptDownload = Kept<DownloadPoint>;
using KeptPatch = Kept<PatchPoint>;
using KeptOutput = std::variant<KeptDownload, KeptPatch>;
[[nodiscard]] const std::string& TemporaryOf(const KeptOutput& kept);
[[nodiscard]] const std::string& JournalOf(const KeptOutput& kept);
// The kept output of `name` whose journal is intact, names `entry` (hash and size), vouches
// for no more than the entry's stream and `length` hold, and whose temporary holds at least the
// output it vouches for and is one this user's run can have left (platform::Folder::
// OpenExistingFile: a regular file with one link, the user's own). Every other journal of
// `name`, with its temporary, is removed, by name only, never through a link: it can never be
// taken up. Names in `listed` (the files the manifest lists in `folder`) are the game's, not
// output of a run, whatever they look like: they are neither taken up nor removed.
[[nodiscard]] std::optional<KeptOutput> FindKeptOutput(const platform::Folder& folder,
                                                       const std::string& name, const File& entry,
                                                       const std::set<std::string>& listed);

}  // namespace engine
