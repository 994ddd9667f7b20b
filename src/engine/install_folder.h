#pragma once
// The folder a run updates: its path, as boxes show it, and its descriptor, through which every
// file and folder below it is created, renamed and removed without following a link
// (platform/folder.h).
#include <string>
#include <utility>

#include "platform/folder.h"

namespace engine {

class InstallFolder {
 public:
  explicit InstallFolder(std::string path) : path_(std::move(path)) {}

  // Opens the descriptor; 0 or the error number.
  [[nodiscard]] int Open() { return folder_.Open(path_); }

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] const platform::Folder& folder() const { return folder_; }
  // The path of `relative` ("/" separators) below the folder, as boxes show it.
  [[nodiscard]] std::string PathOf(const std::string& relative) const {
    return path_ + "/" + relative;
  }

 private:
  std::string path_;
  platform::Folder folder_;
};

}  // namespace engine
