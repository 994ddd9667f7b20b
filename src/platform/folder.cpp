/*
 * Cuts a relative path at each "/" and drops empty parts: "a//b/" gives "a" and "b". "." and ".."
 * are kept as parts.
 */
#include "platform/folder.h"

namespace platform {

std::vector<std::string> RelativePathParts(const std::string& relative) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    if (end > start) parts.push_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace platform
