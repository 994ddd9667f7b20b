#pragma once
// The serial store "serial.dat": the newest manifest serial a signed run accepted
// (manifest_terms.h), exactly 8 bytes little-endian, beside the update mark. It guards against
// the network (a replayed older manifest), not against the player's own disk: whoever can write
// the game folder can delete it, and a damaged store counts as none.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/install_folder.h"

namespace engine {

// The store's path relative to the install folder, in the update mark's folder
// (resources::UpdateMarkName) of the game program `gamePath`.
[[nodiscard]] std::string SerialStoreName(const std::string& gamePath);

// The serial stored at `relative` below the folder; nothing when there is no store, or it is
// anything but a regular file (a link is not followed), cannot be read, is not exactly 8 bytes,
// or holds 0 or a value beyond any serial.
[[nodiscard]] std::optional<std::uint64_t> ReadSerialStore(const InstallFolder& folder,
                                                           const std::string& relative);

// Replaces the store in one step as the update mark is written (temporary and rename, a link
// at its name replaced, never written through): a write that fails or is cut off leaves the
// old store; a folder at its name stays, and the store stays none. Throws
// platform::EFCreateError as WriteUpdateMark does.
void WriteSerialStore(const InstallFolder& folder, const std::string& relative,
                      std::uint64_t serial);

}  // namespace engine
