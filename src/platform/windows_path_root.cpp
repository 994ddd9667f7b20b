#include "platform/windows_path_root.h"

namespace platform {
namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// The end of the part that starts at `from`, its separator included (the end of `path` when
// none follows).
std::size_t PartEnd(std::string_view path, std::size_t from) {
  while (from < path.size() && !IsSeparator(path[from])) ++from;
  return from < path.size() ? from + 1 : from;
}

bool IsDrive(std::string_view path, std::size_t at) {
  if (path.size() < at + 2 || path[at + 1] != ':') return false;
  const char letter = path[at];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

}  // namespace

std::size_t WindowsRootLength(std::string_view path) {
  if (IsDrive(path, 0)) return path.size() > 2 && IsSeparator(path[2]) ? 3 : 2;
  if (path.empty() || !IsSeparator(path[0])) return 0;
  if (path.size() < 2 || !IsSeparator(path[1])) return 1;
  // "\\?\" and "\\.\": the device namespace; its first part is the drive or volume, or "UNC"
  // followed by a share.
  if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && IsSeparator(path[3])) {
    const std::size_t device = PartEnd(path, 4);
    const std::string_view first = path.substr(4, device - 4);
    const bool unc = first.size() >= 3 && (first[0] == 'U' || first[0] == 'u') &&
                     (first[1] == 'N' || first[1] == 'n') && (first[2] == 'C' || first[2] == 'c') &&
                     (first.size() == 3 || (first.size() == 4 && IsSeparator(first[3])));
    return unc ? PartEnd(path, PartEnd(path, device)) : device;
  }
  // "\\server\share\".
  return PartEnd(path, PartEnd(path, 2));
}

}  // namespace platform
