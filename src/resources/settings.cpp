/*
 * Builds the settings from a program's resources and the update mark file. One helper finds and
 * parses the record and another copies its texts into a Settings, converting UTF-16 to UTF-8; the
 * constructors and both loading paths share them. Start-up fills the process-wide copy in a fixed
 * order: record, public keys, then the mark, whose path depends on the game program named in the
 * record.
 */
#include "resources/settings.h"

#include <bit>

#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/text.h"
#include "resources/public_key.h"
#include "resources/settings_record.h"

namespace resources {
namespace {

// Missing data and a record that does not parse both come back as nothing, so callers handle them
// as one case.
std::optional<SettingsRecord> FindRecord(const platform::ProgramResources& resources,
                                         std::uint16_t resourceId) {
  std::optional<platform::ByteView> data = resources.FindRawData(resourceId);
  if (!data) return std::nullopt;
  return ParseSettingsRecord(*data);
}

// Sets only what the record holds; updateMark and publicKeys are left to the caller.
void Fill(Settings& settings, const SettingsRecord& record) {
  settings.serverAddress = platform::Utf16ToUtf8(record.ServerAddress());
  settings.shortcutName = platform::Utf16ToUtf8(record.ShortcutName());
  settings.noShortcut = FlagFromText(record.NoShortcut());
  settings.gameProgram = platform::Utf16ToUtf8(record.GameProgram());
}

}  // namespace

Settings::Settings(std::uint16_t resourceId, double stamp)
    : Settings(platform::ProgramResources::Running(), resourceId, stamp) {}

Settings::Settings(const platform::ProgramResources& resources, std::uint16_t resourceId,
                   double stamp)
    : updateMark(stamp) {
  // Only the record is read here: publicKeys stays empty, and updateMark is the caller's stamp.
  std::optional<SettingsRecord> record = FindRecord(resources, resourceId);
  if (!record) throw platform::Exception("No resource!");
  Fill(*this, *record);
}

Settings& ProcessSettings() {
  // Built with default values on the first call. The language makes that construction thread-safe,
  // but not later reads and writes of the object.
  static Settings settings;
  return settings;
}

SettingsLoad LoadSettings() {
  return LoadSettings(platform::ProgramResources::Running(),
                      platform::ExtractFileDir(platform::ExecutablePath()), ProcessSettings());
}

SettingsLoad LoadSettings(const platform::ProgramResources& resources,
                          const std::string& programFolder, Settings& settings) {
  std::optional<SettingsRecord> record = FindRecord(resources, kSettingsResourceId);
  if (!record)
    return {SettingsError::kNoRecord,
            platform::BoxMessage{kNoSettingsCaption, kNoSettingsText, platform::BoxIcon::kError}};
  // Clears the mark and keys of an earlier load. This comes after the record check, so a missing
  // record leaves the caller's settings as they were.
  settings = Settings();
  Fill(settings, *record);
  settings.publicKeys = FindPublicKeys(resources);
  // On a failure the record and keys stay filled in and the mark stays 0.0; the caller learns of
  // it only through the returned error.
  try {
    settings.updateMark = ReadUpdateMark(UpdateMarkPath(programFolder, settings.gameProgram));
  } catch (...) {
    return {SettingsError::kUnreadableMark, std::nullopt};
  }
  return {};
}

// Leaves the process-wide copy alone and does not read the mark file, so updateMark is 0.0 in the
// result.
std::optional<Settings> EmbeddedSettings() {
  std::optional<SettingsRecord> record =
      FindRecord(platform::ProgramResources::Running(), kSettingsResourceId);
  if (!record) return std::nullopt;
  Settings settings;
  Fill(settings, *record);
  settings.publicKeys = FindPublicKeys(platform::ProgramResources::Running());
  return settings;
}

std::string UpdateMarkName(const std::string& gameProgram) {
  return platform::ExtractFileDir(platform::LocalPath(gameProgram)) + "data.dat";
}

std::string UpdateMarkPath(const std::string& programFolder, const std::string& gameProgram) {
  std::string path = programFolder;
  // An empty folder gets no "/", which would turn a relative path into one from the root.
  // "/opt/game" with "bin/game" gives "/opt/game/bin/data.dat".
  if (!path.empty() && path.back() != '/') path += '/';
  return path + UpdateMarkName(gameProgram);
}

double ReadUpdateMark(const std::string& path) {
  if (!platform::FileExists(path)) return 0.0;
  platform::OsFile file;
  // A link, a FIFO or a device at its name is no mark (this is read before the run lock is
  // taken: nothing there may hold the start-up); the next successful run replaces it.
  const int error = file.OpenRegularRead(path);
  if (error == platform::kNotRegularFileError) return 0.0;
  if (error != 0)
    throw platform::Exception("Cannot open file \"" + path + "\". " + platform::ErrorText(error));
  std::uint8_t bytes[8] = {};
  std::size_t filled = 0;
  // A read may return fewer bytes than asked for, so the loop goes on until 8 are in or the file
  // ends. Bytes after the eighth are ignored.
  while (filled < sizeof bytes) {
    std::int64_t got = file.Read(bytes + filled, sizeof bytes - filled);
    if (got < 0)
      throw platform::Exception("Read error: " + platform::ErrorText(platform::LastErrorNumber()));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  std::uint64_t bits = 0;
  // Byte 0 is the lowest whatever the machine's byte order. Bytes 6 and 7 of F0 and 3F with zeros
  // before them give 0x3FF0000000000000, which is 1.0. The widening before the shift is needed, as
  // a shift by up to 56 does not fit an int.
  for (std::size_t i = 0; i < sizeof bytes; ++i) bits |= std::uint64_t{bytes[i]} << (8 * i);
  return std::bit_cast<double>(bits);
}

}  // namespace resources
