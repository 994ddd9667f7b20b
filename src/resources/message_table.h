#pragma once
// The numbered messages the updater shows, in two languages. Entry n of a MessageList is
// message n of one language; message 0 is the language's font entry "resource|face".
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/program_resources.h"

namespace resources {

using MessageList = std::vector<std::string>;

inline constexpr int kEnglishBase = 0;
inline constexpr int kSecondLanguageBase = 100;

// Message numbers the engine and the window show.
enum Message : int {
  kMsgFont = 0,
  kMsgCheckingFiles = 1,
  // Followed by a path: a big file's kept output is checked before its download goes on.
  kMsgChecking = 2,
  kMsgCouldNotUpdate = 3,
  kMsgDownloading = 4,
  kMsgDownloadComplete = 6,
  kMsgAllUpToDate = 7,
  kMsgDownloadingList = 8,
  kMsgTotalProgress = 12,
  kMsgFileInUse = 16,
  // Beyond the original table: another run holds the install folder.
  kMsgAlreadyRunning = 18,
  // Beyond the original table: the disk cannot hold the update. Its two "%s" take the
  // space needed and the space free, in that order.
  kMsgNoDiskSpace = 19,
  // Beyond the original table: the program carries a public key and the server sent the
  // manifest without its signature, or with one that does not match it.
  kMsgManifestNotSigned = 20,
  kMsgManifestSignatureWrong = 21,
  // Beyond the original table: the new updater a signed manifest lists does not carry the
  // key that verified it, and is not handed over to.
  kMsgSelfUpdateKeyMissing = 22,
  // Beyond the original table: a manifest refused for what its root element states: older
  // than the newest one accepted before, past its expiry, or for another game.
  kMsgManifestRolledBack = 23,
  kMsgManifestExpired = 24,
  kMsgManifestForAnotherGame = 25,
};

// The system locale whose messages go with a language: the words a box adds for an error
// number. English is the C locale; the second language is Arabic.
[[nodiscard]] std::string MessageLocale(int languageBase);

// The shipped string of the message table with this string-table id (0–25, 100–125), or
// nothing for an id the table does not hold.
[[nodiscard]] std::optional<std::string> ShippedMessageString(int id);

// Loads one language: ids base, base + 1, ... up to the first missing or empty string.
using StringLoader = std::function<std::optional<std::string>(int id)>;
[[nodiscard]] MessageList LoadMessageTable(int languageBase, const StringLoader& load);

// Message n of `messages`; throws platform::Exception ("List index out of bounds (n)") when the
// list is shorter, as the original table's readers do.
[[nodiscard]] const std::string& MessageAt(const MessageList& messages, int n);
// Message n of `messages`, or the shipped text of message n of the language at `languageBase`
// where the list stops before it (a program whose string table was written before message n
// existed); "" for a number neither holds.
[[nodiscard]] std::string MessageText(const MessageList& messages, int languageBase, int n);

// The shipped table of one language.
[[nodiscard]] MessageList ShippedMessageTable(int languageBase);

// One language from a program's string table, by the same rule.
[[nodiscard]] MessageList LoadMessageTable(int languageBase,
                                           const platform::ProgramResources& resources);
// One language from the running program's string table.
[[nodiscard]] MessageList LoadProgramMessageTable(int languageBase);

}  // namespace resources
