#pragma once
// Writing the update mark file "data.dat": the eight bytes (little-endian) of the newest
// manifest time stamp of the last successful run, in the game program's folder. Its path and
// its reading belong to the settings (resources::UpdateMarkName, resources::ReadUpdateMark).
#include <cstdint>
#include <string>

#include "engine/install_folder.h"

namespace engine {

// Replaces the file `relative` below the folder in one step, as every downloaded file is
// written; true when it did. A folder at that name is no mark (it reads as none) and not the
// updater's to replace: it stays, nothing is written, and the answer is false. Throws
// platform::EFCreateError ("Cannot create file "<path>". <reason>") when it cannot be written.
[[nodiscard]] bool WriteUpdateMark(const InstallFolder& folder, const std::string& relative,
                                   std::int64_t mark);

// Replaces the file `relative` as WriteUpdateMark does with the eight bytes of `value`,
// little-endian: the form of the mark and of the serial store.
[[nodiscard]] bool WriteEightBytes(const InstallFolder& folder, const std::string& relative,
                                   std::uint64_t value);

}  // namespace engine
