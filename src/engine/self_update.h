#pragma once
// The updater keeps itself current: when the manifest's self entry differs from the running
// program, the new program is downloaded beside it and "update.sh" puts it in place once this
// process has ended, then starts it.
#include <string>
#include <string_view>
#include <vector>

#include "engine/download_settings.h"
#include "engine/file_record.h"
#include "engine/transfer.h"

namespace engine {

// Brings the running program up to `self`; the new program is started with `arguments`.
[[nodiscard]] SelfUpdateEnd SelfUpdate(const Downloader& downloader, const File& self,
                                       const std::vector<std::string>& arguments = {});

// address + the path with "/" separators and ".bz2", percent-encoded as a whole ("/" becomes
// "%2F"). A path cut to the converter's limit is reported to `events`.
[[nodiscard]] std::string SelfFileAddress(const std::string& address, const std::u16string& path,
                                          EventSink& events);

// True when `text` can stand between double quotes in the script without changing what it
// does: no double quote, percent sign, dollar, backquote, backslash or control character.
[[nodiscard]] bool IsScriptSafe(std::string_view text);

// The lines of "update.sh", run in the install folder: ask process `processId` to end, wait,
// rename "<selfPath>.new" over `selfPath` when `newFileExists` (where that fails: delete the
// script and stop, the old program kept), else delete `ownFileName`; make `selfPath`
// executable, start it detached with `arguments`, delete the script. `selfPath` uses "/"
// separators. Names are passed after "--" or "./", so that one beginning with "-" is no option.
[[nodiscard]] std::vector<std::string> UpdateScriptLines(
    int processId, const std::string& ownFileName, const std::string& selfPath, bool newFileExists,
    const std::vector<std::string>& arguments = {});

// True when `text` can stand between double quotes in "update.bat": no double quote, percent
// sign or control character.
[[nodiscard]] bool IsBatchSafe(std::string_view text);

// The lines of "update.bat" (Windows), run in the install folder: "@echo off", "chcp 65001"
// (the file is UTF-8), ask process `processId` to close ("taskkill /PID"), wait about two
// seconds; when `newFileExists` (then `selfPath` is the running program's own file) rename
// `selfPath` aside to "<selfPath>.old", "<selfPath>.new" to `selfPath`, and the old one back
// where that fails, a few times a second apart; after the last failed try start nothing.
// Otherwise delete `ownFileName`. Then delete the old program, start `selfPath` with
// `arguments` between double quotes (as the C runtime reads them back), delete the script.
// "/" in `selfPath` becomes "\".
[[nodiscard]] std::vector<std::string> UpdateBatchLines(
    int processId, const std::string& ownFileName, const std::string& selfPath, bool newFileExists,
    const std::vector<std::string>& arguments = {});

// `text` as one shell word between single quotes, whatever it holds.
[[nodiscard]] std::string ShellWord(std::string_view text);

}  // namespace engine
