/*
 * Loads the resource bundle of a program file and answers lookups from it, and reads whole files
 * under a size cap. FromFile lets LocateBundle read the pieces it needs through a callback, then
 * loads and parses just the bundle; a failed step gives an object without resources. Lookups of
 * raw data by id or name build a ResourceKey and meet in one overload.
 */
#include "platform/program_resources.h"

#include <utility>

#include "platform/file_system.h"
#include "platform/process.h"

namespace platform {

ProgramResources ProgramResources::FromFile(const std::string& path) {
  OsFile file;
  if (file.OpenRead(path) != 0) return {};
  const std::optional<std::uint64_t> fileSize = file.RegularLength();
  if (!fileSize || *fileSize < kBundleFooterSize) return {};

  BundleLocation location =
      LocateBundle(*fileSize, [&file](std::uint64_t offset, std::span<std::uint8_t> out) {
        // ReadAt returns 0 on success, while the callback reports success as true.
        return file.ReadAt(offset, out.data(), out.size()) == 0;
      });
  if (location.state != BundleLocation::State::kFound) return {};

  Bytes bytes(location.length);
  if (file.ReadAt(location.offset, bytes.data(), bytes.size()) != 0) return {};
  std::optional<ResourceBundle> bundle = ParseResourceBundle(bytes);
  if (!bundle) return {};
  return ProgramResources(std::move(*bundle));
}

const ProgramResources& ProgramResources::Running() {
  // A failed load is kept too: the result stays empty for the rest of the process.
  static const ProgramResources resources = FromFile(ExecutablePath());
  return resources;
}

std::optional<ByteView> ProgramResources::FindRawData(const ResourceKey& key) const {
  const ResourceEntry* entry = bundle_.Find(ResourceType::kRawData, key);
  if (!entry) return std::nullopt;
  return ByteView(entry->data);
}

std::optional<ByteView> ProgramResources::FindRawData(std::uint16_t id) const {
  return FindRawData(ResourceKey::Id(id));
}

std::optional<ByteView> ProgramResources::FindRawData(std::string_view name) const {
  if (name.empty()) return std::nullopt;
  return FindRawData(ResourceKey::Name(name));
}

std::optional<std::string> ProgramResources::FindString(std::uint16_t id) const {
  const ResourceEntry* entry = bundle_.Find(ResourceType::kString, ResourceKey::Id(id));
  if (!entry) return std::nullopt;
  return std::string(entry->data.begin(), entry->data.end());
}

int ReadWholeFile(const std::string& path, std::uint64_t cap, Bytes& out) {
  out.clear();
  OsFile file;
  if (int error = file.OpenRead(path); error != 0) return error;
  const std::optional<std::uint64_t> size = file.RegularLength();
  if (!size) return kNotRegularFileError;
  // Checked before the resize, so a file above the cap costs no allocation.
  if (*size > cap) return kFileTooBigError;
  out.resize(*size);
  if (int error = file.ReadAt(0, out.data(), out.size()); error != 0) {
    // The buffer already has its full size here; clearing it keeps a partly read file from passing
    // for contents.
    out.clear();
    return error;
  }
  return 0;
}

}  // namespace platform
