#pragma once
// Files are written under a temporary sibling name and renamed over their target only when
// complete, so an interrupted or failed transfer never leaves a truncated game file. The
// temporary name is hidden and carries a suffix no game file is expected to carry; a later
// run removes what an interrupted one left.
#include <string>
#include <vector>

#include "engine/file_record.h"

namespace engine {

inline constexpr const char* kTemporarySuffix = ".partial";

// "dir/name" -> "dir/.name.partial".
[[nodiscard]] std::string TemporaryPathFor(const std::string& target);
[[nodiscard]] bool IsTemporaryName(const std::string& fileName);

// Removes the temporary files left in the install folder and in every folder that the
// entries' paths name.
void RemoveStaleTemporaries(const std::string& installDir, const std::vector<File>& entries);

}  // namespace engine
