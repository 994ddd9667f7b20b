#include "engine/update_mark.h"

#include <cstdint>

#include "engine/output_file.h"

namespace engine {

void WriteUpdateMark(const InstallFolder& folder, const std::string& relative, std::int64_t mark) {
  WriteEightBytes(folder, relative, static_cast<std::uint64_t>(mark));
}

void WriteEightBytes(const InstallFolder& folder, const std::string& relative,
                     std::uint64_t value) {
  std::string bytes(8, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  ReplaceWholeFile(folder, relative, bytes);
}

}  // namespace engine
