#pragma once
// The server folder while a publish writes to it. New ".bz2" files are written under a hidden
// staging folder (SERVER_DIR/.publish-staging) and moved into place only by Commit, right
// before the new manifest: until then the live manifest and every file it names stay as they
// were. The staging folder is locked, so two publishes cannot write to one server at once,
// and whatever an interrupted publish left in it is cleared at the next start.
//
// Without Commit the destructor removes every staged file and every folder it created, so a
// failed publish leaves the server folder as it found it.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace publisher {

// The staging folder's name below the server folder; no published path may start with it.
inline constexpr const char* kStagingFolderName = ".publish-staging";

class ServerStaging {
 public:
  // Creates the server folder if it is missing and takes the lock. Throws PublishError.
  explicit ServerStaging(std::filesystem::path serverDir);
  ~ServerStaging();
  ServerStaging(const ServerStaging&) = delete;
  ServerStaging& operator=(const ServerStaging&) = delete;

  // Creates the folders that `relativeTarget` (below the server folder, "/" separated) needs
  // and returns the path of a fresh temporary file that Commit will move there. Main thread
  // only; the returned files may then be written from any thread.
  [[nodiscard]] std::string Stage(const std::string& relativeTarget);

  // Flushes the staged files to disk, moves them into place, then writes `signature` (when
  // given) as files.xml.sig and `manifestXml` as files.xml, in that order, each through a
  // temporary file and a rename: a new manifest is never live without its signature. Throws
  // PublishError.
  void Commit(const std::string& manifestXml, const std::optional<std::string>& signature);

 private:
  void RollBack();
  // Writes `contents` to the staging folder's file `name`; returns its path.
  [[nodiscard]] std::string WriteTemporary(const std::string& name, const std::string& contents);
  void CreateFolder(const std::filesystem::path& folder);

  std::filesystem::path server_;
  std::filesystem::path staging_;
  int lockFd_ = -1;
  bool committed_ = false;
  std::vector<std::pair<std::string, std::filesystem::path>> staged_;  // temporary, target
  std::vector<std::filesystem::path> createdFolders_;                  // in creation order
};

}  // namespace publisher
