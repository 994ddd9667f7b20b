/*
 * Checks settings texts one at a time, without touching files or shared state; the first broken
 * rule decides the reason returned.
 */
#include "resources/settings_rules.h"

namespace resources {

std::optional<std::string> CheckServerAddress(std::string_view address) {
  if (address.empty() || address.back() != '/') return "the server address must end with \"/\"";
  return std::nullopt;
}

std::optional<std::string> CheckGameProgram(std::string_view path) {
  if (path.empty()) return "the game program path is empty";
  if (path.find('\0') != std::string_view::npos) return "the game program path holds a NUL";
  // The empty path has already returned, so front() is valid. Any character before a ":" in second
  // place counts as a drive letter.
  if (path.front() == '/' || path.front() == '\\' || (path.size() >= 2 && path[1] == ':'))
    return "the game program path must be relative to the updater's folder";
  if (path.back() == '/' || path.back() == '\\') return "the game program path names a folder";
  std::size_t start = 0;
  // Cuts the path at either separator and compares whole parts: "data/../x" is refused at its
  // second part, while "a..b" passes. The last part ends at size(), which moves start past it and
  // ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..")
      return "the game program path leaves the updater's folder";
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> CheckShortcutName(std::string_view name) {
  if (name.find_first_of("/\\") != std::string_view::npos || name == "." || name == "..")
    return "the shortcut name must be a plain file name";
  if (name.find('\0') != std::string_view::npos) return "the shortcut name holds a NUL";
  return std::nullopt;
}

// Stricter than FlagFromText, which takes any text but "0" as true.
std::optional<std::string> CheckFlag(std::string_view flag) {
  if (flag != "0" && flag != "1") return "a flag must be 0 or 1";
  return std::nullopt;
}

}  // namespace resources
