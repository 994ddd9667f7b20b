#pragma once
// Writes a settings record into an updater program file, keeping the program and every other
// resource it carries.
#include <optional>
#include <string>

#include "resources/settings_record.h"

namespace resources {

// Reads the program file at `path`, puts `record` (scrambled) in as raw data 64832 and, when
// given, `publicKey` (raw bytes) as raw data "PUBLICKEY", and replaces the file in one step,
// keeping its mode; a key already there stays when none is given. A program file with a damaged
// bundle is refused, so that nothing it carries is lost. Returns an empty text on success, else the
// reason.
[[nodiscard]] std::string WriteSettingsRecord(const std::string& path, const SettingsRecord& record,
                                              const std::optional<std::string>& publicKey = {});

}  // namespace resources
