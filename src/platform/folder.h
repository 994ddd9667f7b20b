#pragma once
// A folder held open by descriptor, and the files and folders below it reached through that
// descriptor without following a symbolic link anywhere on the way. Whatever is planted below
// the folder, before or during a run, cannot send a write, a rename or a mode change outside
// it, and a path that would go through a link is refused with ELOOP.
//
// Where the kernel has openat2, a path is resolved in one call with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS; elsewhere part by part with openat(O_NOFOLLOW). Both refuse every link,
// even one that stays inside: the same rule on every kernel, and the manifest cannot publish a
// link anyway.
//
// Windows has no openat: a Folder there holds a handle to every folder from the opened one down
// to itself, each opened with FILE_FLAG_OPEN_REPARSE_POINT, refused when it is a reparse point
// (a link or a junction), and shared without FILE_SHARE_DELETE, so that no folder on the way
// can be renamed or replaced while it is held; names below it are then reached by path. The
// refusal's error number is ERROR_CANT_RESOLVE_FILENAME (1921) there.
//
// Relative paths use "/" and have no empty, "." or ".." parts (the manifest's path rules).
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform {

// The parts of a relative path between its "/"; "" has none. Both systems' folders walk them.
[[nodiscard]] std::vector<std::string> RelativePathParts(const std::string& relative);

class Folder {
 public:
  Folder() = default;
  ~Folder() { Close(); }
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Opens the folder at `path` itself, following a link there: where the game lives is the
  // player's choice. 0 or the error number.
  [[nodiscard]] int Open(const std::string& path);
  // Opens the folder `relative` below this one ("" for this one again) into `folder`.
  [[nodiscard]] int OpenFolder(const std::string& relative, Folder& folder) const;
  // Creates the folder `relative` below this one and its missing parents; 0 when it exists.
  [[nodiscard]] int CreateFolders(const std::string& relative) const;

  // The rest take the name of an entry of this folder.
  // Creates the file for writing where nothing has that name yet (EEXIST otherwise, a link
  // included: it is never followed).
  [[nodiscard]] int CreateNewFile(const std::string& name, OsFile& file) const;
  // Opens the existing regular file `name` for reading and writing, written from its end
  // (a file an interrupted run left, to be continued). Only a file that this user's run can
  // have left is opened: a regular file with one link, owned by the user (Windows checks the
  // links only). A link is refused (never followed) with ELOOP; a folder, FIFO or device,
  // a file with a second link (a hard link planted to a file elsewhere) and another user's
  // file with EACCES (ERROR_ACCESS_DENIED); nothing refused is written to.
  [[nodiscard]] int OpenExistingFile(const std::string& name, OsFile& file) const;
  // Opens the file `name` for reading where others may have planted something: a link is not
  // followed, and a FIFO, a device or a folder is neither waited for nor read; all of them give
  // kNotRegularFileError.
  [[nodiscard]] int OpenRegularFile(const std::string& name, OsFile& file) const;
  // Replaces `to` by `from` in one step; a link at `to` is replaced, not followed.
  [[nodiscard]] int Rename(const std::string& from, const std::string& to) const;
  // The same into another folder: `from` of this one replaces `to` of `target`.
  [[nodiscard]] int MoveTo(const std::string& from, const Folder& target,
                           const std::string& to) const;
  // 0 or the error number (a missing file is not an error).
  int Delete(const std::string& name) const;
  // Removes the empty folder `name` (a link there is not a folder: refused); 0 or the error
  // number, a missing folder included.
  [[nodiscard]] int RemoveFolder(const std::string& name) const;
  // The permission bits of the regular file `name`; nothing for anything else (and always
  // nothing on Windows, whose files have none).
  [[nodiscard]] std::optional<unsigned> FileMode(const std::string& name) const;
  // Makes the regular file `name` executable by its owner, and by group and others where they
  // may read it (downloaded files carry no mode); ELOOP for a link. On Windows only the checks
  // are made: every file may be started there.
  [[nodiscard]] int MakeExecutable(const std::string& name) const;
  // The names of the entries (without "." and ".."), in no particular order.
  [[nodiscard]] std::vector<std::string> Entries() const;

  [[nodiscard]] bool IsOpen() const;
  void Close();

#ifndef _WIN32
  // Takes this folder's exclusive lock without waiting (flock), held until the folder is closed
  // or the process ends in any way; 0, EWOULDBLOCK while another open of it holds the lock, or
  // the error number. POSIX only: the operator's tools that need it are built there alone.
  [[nodiscard]] int TryLock() const;
#endif

 private:
#ifdef _WIN32
  std::wstring path_;         // the folder's full path, "\\" separators
  std::vector<void*> chain_;  // HANDLEs: the opened folder, then each folder below it to this one
#else
  int fd_ = -1;
#endif
};

// The error of a path refused because a link (or a way out of the folder) is on it.
[[nodiscard]] bool IsLinkRefusal(int error);
#ifdef _WIN32
inline constexpr int kLinkRefusedError = 1921;  // ERROR_CANT_RESOLVE_FILENAME
#else
inline constexpr int kLinkRefusedError = ELOOP;
#endif

// For tests: resolve part by part even where openat2 is there, as an older kernel does.
void UsePartByPartResolution(bool partByPart);

}  // namespace platform
