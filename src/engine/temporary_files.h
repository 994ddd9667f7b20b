#pragma once
// Files are written under a temporary sibling name and renamed over their target only when
// complete, so an interrupted or failed transfer never leaves a truncated game file.
//
// The temporary name is hidden and unique: "dir/name" -> "dir/.name.<12 hex digits>.partial",
// the digits random (lower case). It is created exclusively, so no two writers share a file
// and nothing planted at a name (a symbolic link above all) is ever opened. Where the target's
// name is so long that the temporary would not fit a folder entry (255 bytes), the name part
// is shortened, at a whole UTF-8 character.
//
// A run removes the temporaries of this form that an interrupted run left: it holds the
// folder's run lock (folder_lock.h), so none of them can belong to a live run.
#include <string>
#include <vector>

#include "engine/file_record.h"
#include "platform/file_system.h"

namespace engine {

inline constexpr const char* kTemporarySuffix = ".partial";

// A fresh temporary path for `target`; another one at every call.
[[nodiscard]] std::string TemporaryPathFor(const std::string& target);
// True for a file name of the form above.
[[nodiscard]] bool IsTemporaryName(const std::string& fileName);

// Creates a new temporary of `target` for writing into `file`, trying another name when one
// is taken; `temporary` gets its path. 0 or the error number (`temporary` is then empty and
// nothing that was there has been touched).
[[nodiscard]] int CreateTemporaryFor(const std::string& target, platform::OsFile& file,
                                     std::string& temporary);

// Removes the temporary files left in the install folder and in every folder that the
// entries' paths name; a file that an entry names itself is published, not left, and stays.
void RemoveStaleTemporaries(const std::string& installDir, const std::vector<File>& entries);

}  // namespace engine
