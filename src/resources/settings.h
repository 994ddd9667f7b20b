#pragma once
// The process-wide settings: read once at start from the program's own settings record, plus
// the update mark read from "data.dat".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/program_resources.h"

namespace resources {

inline constexpr const char* kNoSettingsCaption = "Error";
inline constexpr const char* kNoSettingsText = "No settings. Please use Tavrosk.exe";

struct Settings {
  std::string serverAddress;  // record text 2; must end with "/"
  std::string shortcutName;   // record text 3; empty means no shortcut
  std::string gameProgram;    // record text 6; relative to the updater's folder
  bool noShortcut = true;     // record text 4 is anything but "0"
  double updateMark = 0.0;    // newest manifest stamp of the last completed update
  // The raw bytes of the program's public keys (public_key.h), kept apart from the record;
  // empty when the program carries none, and then manifests are read unsigned.
  std::vector<std::string> publicKeys;

  Settings() = default;
  // Reads the record `resourceId` of the running program. Throws
  // platform::Exception("No resource!") for a missing or overrunning record; shows nothing.
  Settings(std::uint16_t resourceId, double stamp);
  // The same from the given resources.
  Settings(const platform::ProgramResources& resources, std::uint16_t resourceId, double stamp);
};

// The process-wide copy. Filled by LoadSettings on the main thread before any worker starts.
[[nodiscard]] Settings& ProcessSettings();

enum class SettingsError {
  kNone,
  kNoRecord,        // missing, or its texts overrun it
  kUnreadableMark,  // "data.dat" exists but cannot be read
};

// What LoadSettings found. It shows nothing itself: start-up shows `box` when there is one
// and then ends with exit code 1 whenever the load failed.
struct [[nodiscard]] SettingsLoad {
  SettingsError error = SettingsError::kNone;
  // "No settings. Please use Tavrosk.exe" (caption "Error") for kNoRecord; nothing otherwise.
  std::optional<platform::BoxMessage> box;

  explicit operator bool() const { return error == SettingsError::kNone; }
};

// Start-up: reads record 64832 and the public keys of the running program into
// ProcessSettings(), then the update mark from UpdateMarkPath(the program's folder, gameProgram). A
// missing record and an unreadable mark are results, not exceptions.
[[nodiscard]] SettingsLoad LoadSettings();
// The same from the given resources and folder, into `settings`.
[[nodiscard]] SettingsLoad LoadSettings(const platform::ProgramResources& resources,
                                        const std::string& programFolder, Settings& settings);

// The running program's settings record and public keys, without any box; nothing when it is
// missing or overruns. For programs whose options may stand in for the settings.
[[nodiscard]] std::optional<Settings> EmbeddedSettings();

// "data.dat" beside the game program, relative to the program's folder: the folder part of
// `gameProgram` ("\" counts as "/"), then "data.dat".
[[nodiscard]] std::string UpdateMarkName(const std::string& gameProgram);
// The same below `programFolder` (with or without its trailing "/").
[[nodiscard]] std::string UpdateMarkPath(const std::string& programFolder,
                                         const std::string& gameProgram);

// The update mark stored at `path`: up to 8 bytes, little-endian; a shorter file fills the
// low bytes and leaves the rest zero. 0.0 when the file does not exist, or is a link or
// anything but a regular file (never followed, never waited for). Throws platform::Exception
// when it exists but cannot be read.
[[nodiscard]] double ReadUpdateMark(const std::string& path);

}  // namespace resources
