#include "engine/update_mark.h"

#include <cstdint>

#include "engine/output_file.h"

namespace engine {

bool WriteUpdateMark(const InstallFolder& folder, const std::string& relative, std::int64_t mark) {
  return WriteEightBytes(folder, relative, static_cast<std::uint64_t>(mark));
}

bool WriteEightBytes(const InstallFolder& folder, const std::string& relative,
                     std::uint64_t value) {
  // Renamed over a folder, the new file would fail every run that succeeded: the folder counts
  // as none, as it does when read. A link at the name is no folder: it is replaced.
  platform::Folder probe;
  if (folder.folder().OpenFolder(relative, probe) == 0) return false;
  std::string bytes(8, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  ReplaceWholeFile(folder, relative, bytes);
  return true;
}

}  // namespace engine
