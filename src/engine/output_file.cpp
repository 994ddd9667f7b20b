/*
 * Writes a file under a temporary name in the target's own folder and puts it in place by a
 * rename. The names temporary_ and journal_ carry the state between calls: a non-empty one marks a
 * file that Discard, and so the destructor, deletes. Open or Reopen sets temporary_, SaveJournal
 * sets journal_, and Commit, Discard and Suspend clear both and close the folder.
 */
#include "engine/output_file.h"

#include "engine/resume_journal.h"
#include "engine/temporary_files.h"
#include "platform/exception.h"

namespace engine {

int OutputFile::Open(const platform::Folder& root, const std::string& target) {
  Discard();
  target_ = target;
  name_ = platform::ExtractFileName(target);
  if (int error = root.OpenFolder(platform::ExtractFileDir(target), folder_); error != 0)
    return error;
  return CreateTemporaryFor(folder_, name_, file_, temporary_);
}

int OutputFile::Write(const char* data, std::size_t size, std::size_t& written) {
  return file_.Write(data, size, written);
}

int OutputFile::Commit() {
  // A replaced file keeps its mode: an executable stays executable.
  if (const auto mode = folder_.FileMode(name_)) (void)file_.SetMode(*mode);
  // A failed close counts as a failed write: the rename is skipped and the target keeps its old
  // content.
  int error = file_.Close();
  if (error == 0) error = folder_.Rename(temporary_, name_);
  if (error != 0) folder_.Delete(temporary_);
  if (!journal_.empty()) folder_.Delete(journal_);
  temporary_.clear();
  journal_.clear();
  folder_.Close();
  return error;
}

void OutputFile::Discard() {
  file_.Close();
  if (!temporary_.empty()) folder_.Delete(temporary_);
  if (!journal_.empty()) folder_.Delete(journal_);
  temporary_.clear();
  journal_.clear();
  folder_.Close();
}

int OutputFile::SaveJournal(std::string_view record) {
  if (temporary_.empty()) return 0;
  const std::string journal = JournalNameFor(temporary_);
  platform::OsFile file;
  std::string written;
  int error = CreateTemporaryFor(folder_, journal, file, written);
  std::size_t count = 0;
  if (error == 0) error = file.Write(record.data(), record.size(), count);
  // The close runs even after a failed write, but the first error is the one returned.
  if (const int closed = file.Close(); error == 0) error = closed;
  if (error == 0) error = folder_.Rename(written, journal);
  if (error != 0) {
    if (!written.empty()) folder_.Delete(written);
    return error;
  }
  journal_ = journal;
  return 0;
}

void OutputFile::Suspend() {
  if (journal_.empty()) return Discard();
  file_.Close();
  // Only the names are forgotten, so the destructor's Discard finds nothing to delete and both
  // files stay on disk.
  temporary_.clear();
  journal_.clear();
  folder_.Close();
}

int OutputFile::Reopen(const platform::Folder& root, const std::string& target,
                       const std::string& temporary, const std::string& journal) {
  Discard();
  target_ = target;
  name_ = platform::ExtractFileName(target);
  if (int error = root.OpenFolder(platform::ExtractFileDir(target), folder_); error != 0)
    return error;
  if (int error = folder_.OpenExistingFile(temporary, file_); error != 0) {
    folder_.Close();
    return error;
  }
  // Set only once the file is open: after a failed open the kept files are not named here, so no
  // later Discard deletes them.
  temporary_ = temporary;
  journal_ = journal;
  return 0;
}

void ReplaceWholeFile(const InstallFolder& folder, const std::string& relative,
                      std::string_view bytes) {
  OutputFile file;
  std::size_t written = 0;
  int error = file.Open(folder.folder(), relative);
  // When this write fails, the throw below destroys the local file object, whose Discard removes
  // the temporary.
  if (error == 0) error = file.Write(bytes.data(), bytes.size(), written);
  if (error == 0) error = file.Commit();
  if (error != 0)
    throw platform::EFCreateError("Cannot create file \"" + folder.PathOf(relative) + "\". " +
                                  platform::ErrorText(error));
}

}  // namespace engine
