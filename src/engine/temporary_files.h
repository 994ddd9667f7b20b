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
// folder's run lock (folder_lock.h), so none of them can belong to a live run.
#include <string>
#include <vector>

#include "engine/file_record.h"
#include "platform/file_system.h"
#include "platform/folder.h"

namespace engine {

inline constexpr const char* kTemporarySuffix = ".partial";

// A fresh temporary name for the file `name`; another one at every call.
[[nodiscard]] std::string TemporaryNameFor(const std::string& name);
// True for a file name of the form above.
[[nodiscard]] bool IsTemporaryName(const std::string& fileName);

// Creates in `folder` a new temporary of its file `name` for writing into `file`, trying
// another name when one is taken; `temporary` gets its name. 0 or the error number
// (`temporary` is then empty and nothing that was there has been touched).
[[nodiscard]] int CreateTemporaryFor(const platform::Folder& folder, const std::string& name,
                                     platform::OsFile& file, std::string& temporary);

// Removes the temporary files left in the install folder and in every folder that the
// entries' paths name; a file that an entry names itself is published, not left, and stays.
// A folder reached through a link is left alone.
void RemoveStaleTemporaries(const platform::Folder& installFolder,
                            const std::vector<File>& entries);

}  // namespace engine
