#pragma once
// Writing the update mark file "data.dat": the eight bytes (little-endian) of the newest
// manifest time stamp of the last successful run, in the game program's folder. Its path and
// its reading belong to the settings (resources::UpdateMarkPath, resources::ReadUpdateMark).
#include <cstdint>
#include <string>

namespace engine {

// Replaces the file in one step. Throws platform::EFCreateError
// ("Cannot create file "<path>". <reason>") when it cannot be written.
void WriteUpdateMark(const std::string& path, std::int64_t mark);

}  // namespace engine
