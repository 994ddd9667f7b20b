#pragma once
// Writes a settings record into an updater program file, keeping the program and every other
// resource it carries.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resources/settings_record.h"

namespace resources {

// Reads the program file at `path`, puts `record` (scrambled) in as raw data 64832 and, when
// given, `publicKeys` (raw bytes, 1 to kMaxPublicKeys of them) as raw data "PUBLICKEY" in place
// of the keys it carried, and replaces the file in one step, keeping its mode; the keys already
// there stay when none are given. A program file with a damaged bundle is refused, so that
// nothing it carries is lost, and so is a signed one (SignedProgramRefusal). Returns an empty
// text on success, else the reason.
[[nodiscard]] std::string WriteSettingsRecord(
    const std::string& path, const SettingsRecord& record,
    const std::optional<std::vector<std::string>>& publicKeys = {});

// Why a signed Windows program is not changed. Any change breaks its signature, and dropping
// the signature would leave an unsigned program that its operator believes signed: the
// operator configures the unsigned program and signs it afterwards.
[[nodiscard]] std::string SignedProgramRefusal(std::string_view path);

}  // namespace resources
