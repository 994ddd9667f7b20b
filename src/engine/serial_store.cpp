/*
 * Turns one number into an eight-byte file beside the update mark and back. Reading yields a
 * serial from 1 to kMaxSerial or nothing, so callers meet a damaged store and a missing one as the
 * same case.
 */
#include "engine/serial_store.h"

#include "engine/manifest_format.h"
#include "engine/update_mark.h"
#include "platform/file_system.h"
#include "resources/settings.h"

namespace engine {

std::string SerialStoreName(const std::string& gamePath) {
  return platform::ExtractFileDir(resources::UpdateMarkName(gamePath)) + "serial.dat";
}

std::optional<std::uint64_t> ReadSerialStore(const InstallFolder& folder,
                                             const std::string& relative) {
  platform::OsFile file;
  if (file.OpenRegularRead(folder.PathOf(relative)) != 0) return std::nullopt;
  // One byte more than a store holds tells a longer file.
  std::uint8_t bytes[9] = {};
  std::size_t filled = 0;
  // A read may return fewer bytes than asked for, so the loop runs until the file ends or the
  // ninth byte arrives.
  while (filled < sizeof bytes) {
    const std::int64_t got = file.Read(bytes + filled, sizeof bytes - filled);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled != 8) return std::nullopt;
  std::uint64_t serial = 0;
  // Low byte first: bytes 01 02 followed by six zeros give 1 + 2 * 256 = 513.
  for (std::size_t i = 0; i < 8; ++i) serial |= std::uint64_t{bytes[i]} << (8 * i);
  if (serial == 0 || serial > kMaxSerial) return std::nullopt;
  return serial;
}

void WriteSerialStore(const InstallFolder& folder, const std::string& relative,
                      std::uint64_t serial) {
  (void)WriteEightBytes(folder, relative, serial);
}

}  // namespace engine
