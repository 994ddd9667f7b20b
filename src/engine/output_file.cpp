#include "engine/output_file.h"

#include "engine/temporary_files.h"

namespace engine {

int OutputFile::Open(const std::string& target) {
  Discard();
  target_ = target;
  return CreateTemporaryFor(target, file_, temporary_);
}

int OutputFile::Write(const char* data, std::size_t size, std::size_t& written) {
  return file_.Write(data, size, written);
}

int OutputFile::Commit() {
  int error = file_.Close();
  if (error == 0) {
    platform::CopyFileMode(target_, temporary_);
    error = platform::RenameFile(temporary_, target_);
  }
  if (error != 0) platform::DeleteFile(temporary_);
  temporary_.clear();
  return error;
}

void OutputFile::Discard() {
  file_.Close();
  if (!temporary_.empty()) platform::DeleteFile(temporary_);
  temporary_.clear();
}

}  // namespace engine
