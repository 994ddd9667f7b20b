#pragma once
// What a manifest path may hold. The updater splits folders on "\", separates batch items with
// "*", refuses a whole manifest that holds a path with ":" (a drive letter or a stream on
// Windows) or, on Windows, a device name or a name ending in a dot or blank, reads paths
// through converters of 4096 UTF-8 bytes / 8192 UTF-16 units, and writes its self-update script
// with the self path between double quotes; names that break any of these are refused before
// anything is written.
#include <string>
#include <string_view>

namespace publisher {

// Longest UTF-8 path the updater's converters carry without cutting it.
inline constexpr std::size_t kMaxPathBytes = 4094;
// Longest name of one folder entry on the server's file system (the ".bz2" name must fit).
inline constexpr std::size_t kMaxNameBytes = 255;

// Empty when `relative` (a path below the source folder, "/" separated) can be published;
// otherwise why not, for instance "holds a double quote". Names that Windows takes for a
// device or shortens (engine::WindowsNameFault) are refused on every system, since updaters on
// Windows refuse a manifest that holds one.
[[nodiscard]] std::string PathRefusal(std::string_view relative);

// Empty when `relative` is acceptable as the updater's own path (the self entry): a plain
// path of ASCII letters, digits, ".", "-", "_" and "+", since it ends up in a shell script.
[[nodiscard]] std::string SelfPathRefusal(std::string_view relative);

// `path` with control characters shown as "\xNN", for messages.
[[nodiscard]] std::string DisplayPath(std::string_view path);

// The manifest form of a "/" separated path: "\" separators.
[[nodiscard]] std::string ManifestPath(std::string_view relative);

}  // namespace publisher
