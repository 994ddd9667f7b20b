#pragma once
// Files are written under a temporary sibling name and renamed over their target only when
// complete, so an interrupted or failed transfer never leaves a truncated game file.
//
// The temporary name is hidden and unique: "name" -> ".name.<12 hex digits>.partial",
// the digits random (lower case). It is created exclusively, so no two writers share a file
// and nothing planted at a name (a symbolic link above all) is ever opened. Where the target's
// name is so long that the temporary would not fit a folder entry (255 bytes), the name part
// is shortened, at a whole UTF-8 character.
//
// A run removes the temporaries of this form that an interrupted run left: it holds the
// folder's run lock (folder_lock.h), so none of them can belong to a live run. A big file's
// temporary whose journal (resume_journal.h) is intact and names the file's entry of this
// publication stays, with its journal, to be taken up; every other journal goes.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/file_record.h"
#include "platform/file_system.h"
#include "platform/folder.h"

namespace engine {

inline constexpr const char* kTemporarySuffix = ".partial";
// The random digits before the suffix: temporaries of one file differ only in them.
inline constexpr std::size_t kTemporaryRandomDigits = 12;

// A fresh temporary name for the file `name`; another one at every call.
[[nodiscard]] std::string TemporaryNameFor(const std::string& name);
// The part that every temporary name of one file shares: all but the digits and the suffix.
[[nodiscard]] std::string TemporaryStem(const std::string& temporaryName);
// True for a file name of the form above.
[[nodiscard]] bool IsTemporaryName(const std::string& fileName);

// Creates in `folder` a new temporary of its file `name` for writing into `file`, trying
// another name when one is taken; `temporary` gets its name. 0 or the error number
// (`temporary` is then empty and nothing that was there has been touched).
[[nodiscard]] int CreateTemporaryFor(const platform::Folder& folder, const std::string& name,
                                     platform::OsFile& file, std::string& temporary);

// Output an interrupted run kept for an entry: the names of its temporary and journal in the
// folder `folder` (relative to the install folder, "/" at its end unless it is "").
struct KeptOutputNames {
  std::u16string path;  // the entry's
  std::string folder;
  std::string temporary;
  std::string journal;
};

// The names the entries give their files, by folder (relative to the install folder, as
// KeptOutputNames::folder): the game's files, never output left by a run, whatever their names.
using ListedNames = std::map<std::string, std::set<std::string>>;
[[nodiscard]] ListedNames ListedNamesOf(const std::vector<File>& entries);

// Removes the temporary files left in the install folder and in every folder that the
// entries' paths name, except kept output that a journal ties to one of `entries`, which it
// returns; a file that an entry names itself is published, not left, and stays. A folder
// reached through a link is left alone.
[[nodiscard]] std::vector<KeptOutputNames> RemoveStaleTemporaries(
    const platform::Folder& installFolder, const std::vector<File>& entries);

// Removes the kept output of every entry that verification found current, that is, that
// `toFetch` (the download list) does not name: it would otherwise stay until a later
// publication changes the entry.
void RemoveKeptOutputOfCurrentFiles(const platform::Folder& installFolder,
                                    const std::vector<KeptOutputNames>& kept,
                                    const std::vector<File>& toFetch);

}  // namespace engine
