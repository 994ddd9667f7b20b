#pragma once
// What a configuration tool accepts for the settings texts before it writes them. Each check
// returns nothing for an acceptable text, or the reason it is refused.
#include <optional>
#include <string>
#include <string_view>

namespace resources {

// The update server's base address must end with "/": requests append file names to it.
[[nodiscard]] std::optional<std::string> CheckServerAddress(std::string_view address);

// The game program path must name a file inside the updater's folder: not empty, not absolute
// ("/", "\", a drive letter), no ".." part ("\" counts as "/"), no NUL, not ending in a
// separator.
[[nodiscard]] std::optional<std::string> CheckGameProgram(std::string_view path);

// The shortcut name is a file name: no "/" or "\", not "." or "..". Empty means no shortcut.
[[nodiscard]] std::optional<std::string> CheckShortcutName(std::string_view name);

// A flag text as the tool writes it: "0" or "1".
[[nodiscard]] std::optional<std::string> CheckFlag(std::string_view flag);

}  // namespace resources
