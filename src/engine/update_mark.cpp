#include "engine/update_mark.h"

#include <array>
#include <cstdint>

#include "engine/temporary_files.h"
#include "platform/exception.h"
#include "platform/file_system.h"

namespace engine {

void WriteUpdateMark(const std::string& path, std::int64_t mark) {
  std::array<std::uint8_t, 8> bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(mark) >> (8 * i));
  std::string temporary;
  platform::OsFile file;
  std::size_t written = 0;
  int error = CreateTemporaryFor(path, file, temporary);
  if (error == 0) error = file.Write(bytes.data(), bytes.size(), written);
  if (error == 0) error = file.Close();
  if (error == 0) error = platform::RenameFile(temporary, path);
  if (error != 0) {
    if (!temporary.empty()) platform::DeleteFile(temporary);
    throw platform::EFCreateError("Cannot create file \"" + path + "\". " +
                                  platform::ErrorText(error));
  }
}

}  // namespace engine
