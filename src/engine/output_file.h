#pragma once
// The file a stream is written to: a hidden temporary sibling of its target, created
// exclusively under a unique name (temporary_files.h) and renamed over the target only when the
// stream ended with the right digest, so a failed or interrupted transfer leaves the old file
// as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/install_folder.h"
#include "platform/file_system.h"
#include "platform/folder.h"

namespace engine {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Drops any file under way, then creates a new temporary of `target`, a path relative to
  // `root` with "/" separators; 0 or the error number (nothing is then open, and nothing that
  // was there has been touched). A link on the way is refused (platform/folder.h). The target's
  // folder is held open until the file is committed or discarded, so what happens to the path
  // meanwhile cannot move the file elsewhere.
  [[nodiscard]] int Open(const platform::Folder& root, const std::string& target);
  // Appends everything; on failure the error number, with `written` what went out.
  [[nodiscard]] int Write(const char* data, std::size_t size, std::size_t& written);
  // Closes the complete file and renames it over its target, which keeps its mode; 0 or the
  // error number (the temporary is then gone and the target untouched). Its journal goes.
  [[nodiscard]] int Commit();
  // Closes the file under way and removes its temporary and journal; the target stays as it was.
  void Discard();

  // Output that can be taken up later (resume_journal.h).
  // Replaces the file's journal by `record` in one step; 0 or the error number (the journal
  // before stays then).
  [[nodiscard]] int SaveJournal(std::string_view record);
  // Closes the file; one with a journal stays with it for a later run, any other is discarded.
  void Suspend();
  // Drops any file under way, then opens the kept temporary `temporary` of `target` (with its
  // journal `journal`) to be continued; 0 or the error number (nothing is open then).
  [[nodiscard]] int Reopen(const platform::Folder& root, const std::string& target,
                           const std::string& temporary, const std::string& journal);
  // Reads from the open file, which later writes go on after (Truncate), for a rehash.
  [[nodiscard]] int ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
    return file_.ReadAt(offset, buffer, size);
  }
  // Cuts the open file to `length`; writes go on from there.
  [[nodiscard]] int Truncate(std::uint64_t length) { return file_.Truncate(length); }

  [[nodiscard]] bool IsOpen() const { return file_.IsOpen(); }
  // The target as Open was given it.
  [[nodiscard]] const std::string& target() const { return target_; }

 private:
  platform::OsFile file_;
  platform::Folder folder_;  // the target's folder
  std::string target_;
  std::string name_;       // the target's name in its folder
  std::string temporary_;  // the temporary's name there
  std::string journal_;    // its journal's name there, once it has one
};

// Writes `bytes` as the whole file `relative` below `folder`, replacing it in one step as every
// downloaded file is. Throws platform::EFCreateError ("Cannot create file "<path>". <reason>")
// when it cannot be written.
void ReplaceWholeFile(const InstallFolder& folder, const std::string& relative,
                      std::string_view bytes);

}  // namespace engine
