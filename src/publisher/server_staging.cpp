#include "publisher/server_staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "engine/manifest_signature.h"
#include "platform/file_system.h"
#include "publisher/publish_error.h"

namespace publisher {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what, const fs::path& path, int error) {
  throw PublishError(what + " " + path.string() + ": " + platform::ErrorText(error));
}

void SyncFileSystemOf(const fs::path& folder) {
#ifdef HAVE_SYNCFS
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
#else
  (void)folder;
#endif
}

}  // namespace

ServerStaging::ServerStaging(fs::path serverDir) : server_(std::move(serverDir)) {
  try {
    CreateFolder(server_);
    staging_ = server_ / kStagingFolderName;
    CreateFolder(staging_);
    lockFd_ = ::open(staging_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lockFd_ < 0) Fail("cannot open", staging_, errno);
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
      int error = errno;
      ::close(lockFd_);
      lockFd_ = -1;
      if (error == EWOULDBLOCK)
        throw PublishError("another publish is writing to " + server_.string());
      Fail("cannot lock", staging_, error);
    }
    // Left by an interrupted publish: never part of a manifest.
    std::error_code ignored;
    for (const fs::directory_entry& old : fs::directory_iterator(staging_, ignored))
      fs::remove_all(old.path(), ignored);
  } catch (...) {
    RollBack();
    throw;
  }
}

ServerStaging::~ServerStaging() {
  RollBack();
}

void ServerStaging::CreateFolder(const fs::path& folder) {
  if (platform::DirectoryExists(folder.string())) return;
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    fs::path parent = folder.parent_path();
    if (!parent.empty()) CreateFolder(parent);
  }
  if (int error = platform::MakeDirectory(folder.string()); error != 0 && error != EEXIST)
    Fail("cannot create the folder", folder, error);
  createdFolders_.push_back(folder);
}

std::string ServerStaging::Stage(const std::string& relativeTarget) {
  fs::path target = server_ / relativeTarget;
  CreateFolder(target.parent_path());
  std::string temporary = (staging_ / (std::to_string(staged_.size()) + ".tmp")).string();
  staged_.emplace_back(temporary, target);
  return temporary;
}

void ServerStaging::Commit(const std::string& manifestXml,
                           const std::optional<std::string>& signature) {
  const std::string manifestTemporary = WriteTemporary("files.xml.tmp", manifestXml);
  const std::string signatureTemporary =
      signature ? WriteTemporary("files.xml.sig.tmp", *signature) : std::string();

  // Everything the new manifest names must be on disk before it can be seen.
  SyncFileSystemOf(staging_);
  for (const auto& [temporary, target] : staged_)
    if (int error = platform::RenameFile(temporary, target.string()); error != 0)
      Fail("cannot move a compressed file to", target, error);
  if (signature) {
    fs::path live = server_ / engine::kManifestSignatureName;
    if (int error = platform::RenameFile(signatureTemporary, live.string()); error != 0)
      Fail("cannot replace", live, error);
  }
  fs::path manifest = server_ / "files.xml";
  if (int error = platform::RenameFile(manifestTemporary, manifest.string()); error != 0)
    Fail("cannot replace", manifest, error);
  committed_ = true;
  SyncFileSystemOf(server_);
  RollBack();
}

std::string ServerStaging::WriteTemporary(const std::string& name, const std::string& contents) {
  std::string temporary = (staging_ / name).string();
  platform::OsFile file;
  if (int error = file.CreateAlways(temporary); error != 0) Fail("cannot create", temporary, error);
  std::size_t written = 0;
  if (int error = file.Write(contents.data(), contents.size(), written); error != 0)
    Fail("cannot write", temporary, error);
  if (int error = file.Close(); error != 0) Fail("cannot write", temporary, error);
  return temporary;
}

void ServerStaging::RollBack() {
  std::error_code ignored;
  if (!committed_) {
    for (const auto& [temporary, target] : staged_) fs::remove(temporary, ignored);
  }
  // Only the holder of the lock may clear the staging folder: another publish may own it.
  if (lockFd_ >= 0) {
    for (const fs::directory_entry& left : fs::directory_iterator(staging_, ignored))
      fs::remove_all(left.path(), ignored);
    fs::remove(staging_, ignored);
    ::close(lockFd_);
    lockFd_ = -1;
  }
  if (!committed_) {
    // Newest first, so children go before their parents; only folders still empty.
    for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it)
      fs::remove(*it, ignored);
  }
  staged_.clear();
  createdFolders_.clear();
  staging_.clear();
}

}  // namespace publisher
