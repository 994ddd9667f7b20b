#pragma once
// Resources of a program file: raw data by numeric id or by name, and the string table. On
// Linux they are the resource bundle appended to the program file (resource_bundle.h). A
// program without a bundle, or with a damaged one, simply has no resources.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/resource_bundle.h"

namespace platform {

class ProgramResources {
 public:
  ProgramResources() = default;
  explicit ProgramResources(ResourceBundle bundle) : bundle_(std::move(bundle)) {}

  // The resources of the program file at `path`; none when it cannot be read or has no
  // intact bundle. Reads only the headers, the footer and the bundle, not the whole program;
  // a signed Windows program's bundle is found before its certificate table.
  [[nodiscard]] static ProgramResources FromFile(const std::string& path);
  // The running program's resources, read once on first use (thread-safe).
  [[nodiscard]] static const ProgramResources& Running();

  // Raw data (RCDATA) by numeric id, or by name compared without case. The view lives as
  // long as this object.
  [[nodiscard]] std::optional<ByteView> FindRawData(std::uint16_t id) const;
  [[nodiscard]] std::optional<ByteView> FindRawData(std::string_view name) const;
  [[nodiscard]] std::optional<ByteView> FindRawData(const ResourceKey& key) const;
  // A string of the string table (UTF-8); nothing when the table has no such id.
  [[nodiscard]] std::optional<std::string> FindString(std::uint16_t id) const;

  [[nodiscard]] const ResourceBundle& Bundle() const { return bundle_; }

 private:
  ResourceBundle bundle_;
};

// Replaces the file at `path` (following symbolic links) by `contents` in one step: the bytes
// go to a temporary sibling that takes the old file's mode, are flushed, and the sibling is
// renamed over the file. On failure the old file is untouched and the temporary removed.
// Returns 0 or the error number.
[[nodiscard]] int ReplaceFileAtomically(const std::string& path, ByteView contents);

// Reads a whole file of at most `cap` bytes; 0 or the error number (EFBIG above the cap).
[[nodiscard]] int ReadWholeFile(const std::string& path, std::uint64_t cap, Bytes& out);

}  // namespace platform
