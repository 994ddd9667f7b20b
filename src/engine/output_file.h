#pragma once
// The file a stream is written to: a hidden temporary sibling of its target, created
// exclusively under a unique name (temporary_files.h) and renamed over the target only when the
// stream ended with the right digest, so a failed or interrupted transfer leaves the old file
// as it was.
#include <cstddef>
#include <string>

#include "platform/file_system.h"

namespace engine {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Drops any file under way, then creates a new temporary of `target`; 0 or the error number
  // (nothing is then open, and nothing that was there has been touched).
  [[nodiscard]] int Open(const std::string& target);
  // Appends everything; on failure the error number, with `written` what went out.
  [[nodiscard]] int Write(const char* data, std::size_t size, std::size_t& written);
  // Closes the complete file and renames it over its target, which keeps its mode; 0 or the
  // error number (the temporary is then gone and the target untouched).
  [[nodiscard]] int Commit();
  // Closes the file under way and removes its temporary; the target stays as it was.
  void Discard();

  [[nodiscard]] const std::string& target() const { return target_; }

 private:
  platform::OsFile file_;
  std::string target_;
  std::string temporary_;
};

}  // namespace engine
