/*
 * Treats a publish's writes as a transaction with an undo list. The constructor opens the server
 * folder, then opens, locks and clears the staging folder; Stage prepares target folders and hands
 * out temporary names, CreateStaged creates those files, and Commit renames them into place.
 * Created folders and temporary names are recorded in member lists, which RollBack works through.
 * Two flags steer it: locked_ says whether the staging folder may be touched, committed_ whether
 * created folders and staged files are kept.
 */
#include "publisher/server_staging.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "engine/manifest_signature.h"
#include "platform/file_system.h"
#include "publisher/publish_error.h"
#include "publisher/server_file.h"

namespace publisher {
namespace {

namespace fs = std::filesystem;

constexpr const char* kManifestTemporary = "files.xml.tmp";
constexpr const char* kSignatureTemporary = "files.xml.sig.tmp";

[[noreturn]] void Fail(const std::string& what, const fs::path& path, int error) {
  throw PublishError(what + " " + path.string() + ": " + platform::ErrorText(error));
}

void SyncFileSystemOf(const fs::path& folder) {
#ifdef HAVE_SYNCFS
  // Best effort: a failure here is not reported to the caller. One syncfs covers the whole file
  // system that holds the folder, so staged files need no flush of their own.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
#else
  (void)folder;
#endif
}

// The names publish gives its temporary files in the staging folder: "N.tmp" and the new
// manifest's and signature's.
bool IsOwnTemporaryName(const std::string& name) {
  if (name == kManifestTemporary || name == kSignatureTemporary) return true;
  // Counts the characters before a four-character ending: "12.tmp" gives 2, and both must be
  // digits. ".tmp" gives 0 and is refused; the min keeps shorter names from wrapping below zero.
  const std::size_t digits = name.size() - std::min(name.size(), std::size_t{4});
  return digits > 0 && name.ends_with(".tmp") &&
         std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(digits),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

ServerStaging::ServerStaging(fs::path serverDir) : server_(std::move(serverDir)) {
  try {
    CreateServerFolder(server_);
    if (int error = serverFolder_.Open(server_.string()); error != 0)
      Fail("cannot open the server folder", server_, error);
    OpenStagingFolder();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so folders made so far
    // must be undone here.
    RollBack();
    throw;
  }
}

ServerStaging::~ServerStaging() {
  RollBack();
}

void ServerStaging::OpenStagingFolder() {
  const fs::path path = server_ / kStagingFolderName;
  // Opening comes before creating, so whatever already stands at the name is examined first; only
  // ENOENT leads to a new folder, which is then opened the same way.
  int error = serverFolder_.OpenFolder(kStagingFolderName, staging_);
  if (error == ENOENT) {
    error = serverFolder_.CreateFolders(kStagingFolderName);
    if (error == 0) error = serverFolder_.OpenFolder(kStagingFolderName, staging_);
  }
  if (platform::IsLinkRefusal(error))
    throw PublishError(path.string() +
                       " is a link: publish makes that folder itself for its temporary files and "
                       "writes nothing through a link; remove the link (what it points to is left "
                       "as it is)");
  if (error == ENOTDIR)
    throw PublishError(path.string() +
                       " is not a folder: publish makes that folder itself for its temporary "
                       "files; move it away");
  if (error != 0) Fail("cannot open", path, error);
  // When the lock is not obtained, locked_ stays false and RollBack leaves the staging folder to
  // the publish that holds it.
  if (error = staging_.TryLock(); error != 0) {
    staging_.Close();
    if (error == EWOULDBLOCK)
      throw PublishError("another publish is writing to " + server_.string());
    Fail("cannot lock", path, error);
  }
  locked_ = true;
  // What an interrupted publish left is never part of a manifest; anything else was put there
  // by someone else and is not publish's to delete.
  const std::vector<std::string> left = staging_.Entries();
  // All names are checked before the first deletion, so a folder with one foreign entry keeps
  // everything it held. RollBack then deletes nothing in it either, since no names have been
  // recorded yet.
  for (const std::string& name : left)
    if (!IsOwnTemporaryName(name) || !staging_.FileMode(name))
      throw PublishError(path.string() + " holds " + name +
                         ", which publish did not make: move the folder away (publish makes it "
                         "anew)");
  for (const std::string& name : left) staging_.Delete(name);
}

void ServerStaging::CreateServerFolder(const fs::path& folder) {
  if (platform::DirectoryExists(folder.string())) return;
  // Parents come first: when only "/srv" exists, "/srv/a/b" creates and records "/srv/a", then
  // "/srv/a/b". The comparison with the folder itself ends the recursion at the root.
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    fs::path parent = folder.parent_path();
    if (!parent.empty()) CreateServerFolder(parent);
  }
  // EEXIST is accepted because a path such as "a/b/" has the parent "a/b": the recursion creates
  // that folder, and this call then meets it again.
  if (int error = platform::MakeDirectory(folder.string()); error != 0 && error != EEXIST)
    Fail("cannot create the folder", folder, error);
  createdServerFolders_.push_back(folder);
}

void ServerStaging::RefuseLink(const std::string& relative) const {
  // The path is walked again just to name the link. It may have changed since the refusal, in
  // which case nothing is found and the general wording is used.
  const std::string link = LinkOnTheWay(server_, relative);
  throw PublishError((link.empty() ? (server_ / relative).string() + " is reached through a link"
                                   : link + " is a link") +
                     ": publish writes and deletes nothing through a link in the server folder; "
                     "put a real folder in its place");
}

void ServerStaging::CreateFolders(const std::string& relative) {
  std::string prefix;
  for (const std::string& part : platform::RelativePathParts(relative)) {
    // Each level is handled by itself: "a/b/c" goes through "a", "a/b" and "a/b/c". Only levels
    // created here are recorded, so RollBack leaves folders that were there before.
    prefix += (prefix.empty() ? "" : "/") + part;
    platform::Folder folder;
    int error = serverFolder_.OpenFolder(prefix, folder);
    if (error == ENOENT) {
      error = serverFolder_.CreateFolders(prefix);
      if (error == 0) createdFolders_.push_back(prefix);
    }
    if (platform::IsLinkRefusal(error)) RefuseLink(prefix);
    if (error != 0) Fail("cannot create the folder", server_ / prefix, error);
  }
}

std::string ServerStaging::Stage(const std::string& relativeTarget) {
  std::string folder = platform::ExtractFileDir(relativeTarget);
  if (!folder.empty()) folder.pop_back();
  CreateFolders(folder);
  // The count makes names unique, "0.tmp", "1.tmp" and so on, because staged_ only grows until
  // RollBack. No file exists yet; CreateStaged makes it.
  std::string name = std::to_string(staged_.size()) + ".tmp";
  staged_.emplace_back(name, relativeTarget);
  return (server_ / kStagingFolderName / name).string();
}

int ServerStaging::CreateStaged(const std::string& staged, platform::OsFile& file) const {
  // Only the last name of the path is used, so the file is created through the locked folder's
  // descriptor even if the path now leads elsewhere.
  return staging_.CreateNewFile(platform::ExtractFileName(staged), file);
}

void ServerStaging::Commit(const std::string& manifestXml,
                           const std::optional<std::string>& signature) {
  WriteTemporary(kManifestTemporary, manifestXml);
  if (signature) WriteTemporary(kSignatureTemporary, *signature);

  // Everything the new manifest names must be on disk before it can be seen.
  SyncFileSystemOf(server_);
  for (const auto& [temporary, target] : staged_) {
    platform::Folder parent;
    std::string name;
    // The target's folder is opened anew although Stage went through it, so a link put there in
    // the meantime is still refused.
    int error = OpenServerParent(serverFolder_, target, parent, name);
    if (platform::IsLinkRefusal(error)) RefuseLink(target);
    if (error == 0) error = staging_.MoveTo(temporary, parent, name);
    if (error != 0) Fail("cannot move a compressed file to", server_ / target, error);
  }
  if (signature) {
    if (int error =
            staging_.MoveTo(kSignatureTemporary, serverFolder_, engine::kManifestSignatureName);
        error != 0)
      Fail("cannot replace", server_ / engine::kManifestSignatureName, error);
  }
  if (int error = staging_.MoveTo(kManifestTemporary, serverFolder_, "files.xml"); error != 0)
    Fail("cannot replace", server_ / "files.xml", error);
  // Set only once the new manifest is in place: a throw before this point leaves RollBack in its
  // undoing mode.
  committed_ = true;
  // The renames came after the first flush, so they need one of their own.
  SyncFileSystemOf(server_);
  // With committed_ set this only clears the staging folder and gives up the lock; the created
  // folders stay. The destructor's later call finds nothing left to do.
  RollBack();
}

void ServerStaging::WriteTemporary(const std::string& name, const std::string& contents) {
  const fs::path temporary = server_ / kStagingFolderName / name;
  platform::OsFile file;
  if (int error = staging_.CreateNewFile(name, file); error != 0)
    Fail("cannot create", temporary, error);
  // Recorded after creation but before writing, so a write that fails halfway is still cleaned up.
  temporaries_.push_back(name);
  std::size_t written = 0;
  if (int error = file.Write(contents.data(), contents.size(), written); error != 0)
    Fail("cannot write", temporary, error);
  // Close is checked too, since some file systems report a failed write only then.
  if (int error = file.Close(); error != 0) Fail("cannot write", temporary, error);
}

void ServerStaging::RollBack() {
  // Only the holder of the lock may touch the staging folder: another publish may own it.
  if (locked_) {
    if (!committed_)
      for (const auto& [temporary, target] : staged_) staging_.Delete(temporary);
    // These go before the folder is removed, which needs it empty. After a successful Commit they
    // have already been renamed away.
    for (const std::string& name : temporaries_) staging_.Delete(name);
    (void)serverFolder_.RemoveFolder(kStagingFolderName);  // only when empty
    staging_.Close();
    locked_ = false;
  }
  if (!committed_) {
    // Newest first, so children go before their parents; only folders still empty.
    for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it) {
      platform::Folder parent;
      std::string name;
      if (OpenServerParent(serverFolder_, *it, parent, name) == 0) (void)parent.RemoveFolder(name);
    }
    serverFolder_.Close();
    std::error_code ignored;
    // Newest first again. fs::remove takes a folder only when it is empty, so one that has gained
    // other contents stays, and the error is ignored.
    for (auto it = createdServerFolders_.rbegin(); it != createdServerFolders_.rend(); ++it)
      fs::remove(*it, ignored);
  }
  // Empty lists make a second call harmless, as when Commit is followed by the destructor.
  staged_.clear();
  temporaries_.clear();
  createdFolders_.clear();
  createdServerFolders_.clear();
}

}  // namespace publisher
