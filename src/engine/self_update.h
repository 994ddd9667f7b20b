#pragma once
// The updater keeps itself current: when the manifest's self entry differs from the running
// program, the new program is downloaded beside it and "update.sh" puts it in place once this
// process has ended, then starts it.
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_record.h"
#include "engine/transfer.h"

namespace engine {

// 0: the running program already matches; 1: the new program is here and the script has been
// started, the run must end at once (the program then ends); -1: failed and reported
// (message 3).
[[nodiscard]] int SelfUpdate(const Downloader& downloader, const File& self);

// address + the path with "/" separators and ".bz2", percent-encoded as a whole ("/" becomes
// "%2F").
[[nodiscard]] std::string SelfFileAddress(const std::string& address, const std::u16string& path);

// True when `text` can stand between double quotes in the script without changing what it
// does: no double quote, percent sign, dollar, backquote, backslash or control character.
[[nodiscard]] bool IsScriptSafe(std::string_view text);

// The lines of "update.sh": ask process `processId` to end, wait, delete `ownFileName`, rename
// "<selfPath>.new" over `selfPath` when `newFileExists`, make it executable, start it
// detached, delete the script. `selfPath` uses "/" separators.
[[nodiscard]] std::vector<std::string> UpdateScriptLines(int processId,
                                                         const std::string& ownFileName,
                                                         const std::string& selfPath,
                                                         bool newFileExists);

}  // namespace engine
