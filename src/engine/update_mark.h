#pragma once
// The update mark file "data.dat": the eight bytes (little-endian) of the newest manifest time
// stamp of the last successful run, in the game program's folder.
#include <cstdint>
#include <string>

namespace engine {

// install folder + folder part of the game path + "data.dat".
[[nodiscard]] std::string UpdateMarkFilePath(const std::string& installDir,
                                             const std::string& gamePath);

// The mark in the file, or `fallback` when there is no file. A short file fills the low bytes.
[[nodiscard]] std::int64_t ReadUpdateMark(const std::string& path, std::int64_t fallback);

// Replaces the file in one step. Throws platform::EFCreateError
// ("Cannot create file "<path>". <reason>") when it cannot be written.
void WriteUpdateMark(const std::string& path, std::int64_t mark);

}  // namespace engine
