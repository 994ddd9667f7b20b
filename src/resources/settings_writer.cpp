/*
 * Puts a settings record, and optionally public keys, into an existing program file. The file is
 * read whole, split into program and resource bundle, changed in memory, joined again and swapped
 * in at the end. Every refusal comes before that last step, so a refused call leaves the file as
 * it was.
 */
#include "resources/settings_writer.h"

#include <stdexcept>

#include "platform/file_system.h"
#include "platform/program_resources.h"
#include "resources/public_key.h"

namespace resources {
namespace {

// Far above any updater program; keeps a wrong path from reading a disk image into memory.
constexpr std::uint64_t kMaxProgramSize = 1ull << 30;

}  // namespace

std::string SignedProgramRefusal(std::string_view path) {
  return std::string(path) +
         " is signed, and a change would break its signature; nothing written. Configure the "
         "unsigned program, then sign it";
}

std::string WriteSettingsRecord(const std::string& path, const SettingsRecord& record,
                                const std::optional<std::vector<std::string>>& publicKeys) {
  std::optional<std::string> joinedKeys;
  if (publicKeys) {
    // An empty list is refused here as well, so it cannot be used to remove the keys; leaving the
    // argument out keeps them.
    joinedKeys = JoinPublicKeys(*publicKeys);
    if (!joinedKeys)
      return "a program carries 1 to " + std::to_string(kMaxPublicKeys) + " public keys of " +
             std::to_string(kPublicKeySize) + " bytes; nothing written";
  }
  platform::Bytes file;
  if (int error = platform::ReadWholeFile(path, kMaxProgramSize, file); error != 0)
    return "cannot read " + path + ": " + platform::ErrorText(error);

  platform::ProgramFile program = platform::SplitProgramFile(file);
  // Damage and signature are both tested before the bundle is changed, as either one rules out
  // rewriting the file.
  if (program.state == platform::BundleLocation::State::kDamaged)
    return path + " has a damaged resource bundle; nothing written";
  if (program.isSigned) return SignedProgramRefusal(path);

  platform::ResourceEntry entry;
  entry.type = platform::ResourceType::kRawData;
  entry.key = platform::ResourceKey::Id(kSettingsResourceId);
  // BuildSettingsRecord throws std::length_error for a text of more than 65535 units. That happens
  // before the file is replaced, and the exception's text becomes the returned reason. Other
  // exceptions pass through to the caller.
  try {
    entry.data = BuildSettingsRecord(record);
    program.bundle.Set(std::move(entry));
    if (joinedKeys)
      program.bundle.Set({platform::ResourceType::kRawData,
                          platform::ResourceKey::Name(kPublicKeyResourceName),
                          platform::Bytes(joinedKeys->begin(), joinedKeys->end())});
    platform::Bytes updated = platform::JoinProgramFile(program.program, program.bundle);
    if (int error = platform::ReplaceFileAtomically(path, updated); error != 0)
      return "cannot write " + path + ": " + platform::ErrorText(error);
  } catch (const std::length_error& error) {
    return error.what();
  }
  return {};
}

}  // namespace resources
