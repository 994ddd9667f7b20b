#pragma once
// The server folder while a publish writes to it. New ".bz2" files are written under a hidden
// staging folder (SERVER_DIR/.publish-staging) and moved into place only by Commit, right
// before the new manifest: until then the live manifest and every file it names stay as they
// were. The staging folder is locked, so two publishes cannot write to one server at once,
// and whatever an interrupted publish left in it is cleared at the next start.
//
// Whoever can write the server folder can plant links in it: every file and folder below it is
// reached through its descriptor without following a link (platform/folder.h). A staging
// folder that is a link, or that holds anything publish does not make there, is refused
// untouched; a link on the way to a file that is staged is refused before anything is written.
//
// Without Commit the destructor removes every staged file and every folder it created, so a
// failed publish leaves the server folder as it found it.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/folder.h"

namespace publisher {

// The staging folder's name below the server folder; no published path may start with it.
inline constexpr const char* kStagingFolderName = ".publish-staging";

class ServerStaging {
 public:
  // Creates the server folder if it is missing, opens it and takes the lock. Throws
  // PublishError.
  explicit ServerStaging(std::filesystem::path serverDir);
  ~ServerStaging();
  ServerStaging(const ServerStaging&) = delete;
  ServerStaging& operator=(const ServerStaging&) = delete;

  // The server folder, held open: reads and deletions below it go through it.
  [[nodiscard]] const platform::Folder& server() const { return serverFolder_; }

  // Creates the folders that `relativeTarget` (below the server folder, "/" separated) needs
  // and returns the path of a fresh temporary file that Commit will move there. Throws
  // PublishError naming the link when one is on the way. Main thread only.
  [[nodiscard]] std::string Stage(const std::string& relativeTarget);
  // Creates the temporary file `staged` (a path Stage returned) for writing, in the staging
  // folder itself: never through a link, never over an existing file. 0 or the error number.
  // Any thread.
  [[nodiscard]] int CreateStaged(const std::string& staged, platform::OsFile& file) const;

  // Flushes the staged files to disk, moves them into place, then writes `signature` (when
  // given) as files.xml.sig and `manifestXml` as files.xml, in that order, each through a
  // temporary file and a rename: a new manifest is never live without its signature. Throws
  // PublishError.
  void Commit(const std::string& manifestXml, const std::optional<std::string>& signature);

 private:
  void OpenStagingFolder();
  void RollBack();
  // Writes `contents` to the staging folder's new file `name`.
  void WriteTemporary(const std::string& name, const std::string& contents);
  void CreateServerFolder(const std::filesystem::path& folder);
  // Creates the folder `relative` below the server folder and its missing parents.
  void CreateFolders(const std::string& relative);
  [[noreturn]] void RefuseLink(const std::string& relative) const;

  std::filesystem::path server_;
  platform::Folder serverFolder_;
  platform::Folder staging_;
  bool locked_ = false;
  bool committed_ = false;
  std::vector<std::pair<std::string, std::string>> staged_;  // temporary's name, target
  std::vector<std::string> temporaries_;                     // the manifest's and signature's
  std::vector<std::filesystem::path> createdServerFolders_;  // the server folder and parents
  std::vector<std::string> createdFolders_;  // below the server folder, in creation order
};

}  // namespace publisher
