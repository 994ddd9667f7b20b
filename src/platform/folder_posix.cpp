#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>

#include "platform/folder.h"

namespace platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::atomic<bool> partByPart{false};

// Opens the folder `name` of the folder `at` without following a link: ELOOP for a link
// whatever the flags made the kernel say (O_DIRECTORY on a link gives ENOTDIR on some).
int OpenChildFolder(int at, const std::string& name, int& fd) {
  if (name == "." || name == "..") return EXDEV;
  fd = ::openat(at, name.c_str(), kFolderFlags);
  if (fd >= 0) return 0;
  const int error = errno;
  struct stat info;
  if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
    return ELOOP;
  return error;
}

int OpenPartByPart(int root, const std::vector<std::string>& parts, int& fd) {
  fd = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno;
  for (const std::string& part : parts) {
    int next = -1;
    const int error = OpenChildFolder(fd, part, next);
    ::close(fd);
    fd = next;
    if (error != 0) return error;
  }
  return 0;
}

// openat2's answer, or nothing where the kernel (or a sandbox's filter) does not offer it.
std::optional<int> OpenBeneath(int root, const std::string& relative, int& fd) {
#ifdef SYS_openat2
  if (partByPart) return std::nullopt;
  static std::atomic<bool> missing{false};
  if (missing) return std::nullopt;
  open_how how{};
  how.flags = kFolderFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long result = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
  if (result >= 0) {
    fd = static_cast<int>(result);
    return 0;
  }
  if (errno != ENOSYS && errno != EPERM) return errno;
  missing = true;
#endif
  return std::nullopt;
}

// 0 when the file just opened for appending is this user's only link to a regular file, now
// blocking and at its end; otherwise the error number.
int PrepareAppend(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return errno;
  // A second link means the content is also a file elsewhere (planted as a hard link to it);
  // another user's file is not this user's output. Neither is written to.
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != ::geteuid()) return EACCES;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::lseek(fd, 0, SEEK_END) < 0)
    return errno;
  return 0;
}

}  // namespace

bool IsLinkRefusal(int error) {
  return error == ELOOP || error == EXDEV;
}

void UsePartByPartResolution(bool partByPartWanted) {
  partByPart = partByPartWanted;
}

Folder::Folder(Folder&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

bool Folder::IsOpen() const {
  return fd_ >= 0;
}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Folder::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int Folder::Open(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd_ < 0 ? errno : 0;
}

int Folder::OpenFolder(const std::string& relative, Folder& folder) const {
  folder.Close();
  const std::vector<std::string> parts = RelativePathParts(relative);
  int fd = -1;
  // The folder itself ("") is a plain copy of the descriptor.
  std::optional<int> beneath = parts.empty() ? std::nullopt : OpenBeneath(fd_, relative, fd);
  // openat2 answers ENOTDIR for a link at the last part (O_DIRECTORY wins over the link
  // refusal): the walk part by part tells a link (ELOOP) from a file.
  if (beneath == ENOTDIR) beneath.reset();
  const int error = beneath ? *beneath : OpenPartByPart(fd_, parts, fd);
  if (error != 0) return error;
  folder.fd_ = fd;
  return 0;
}

int Folder::CreateFolders(const std::string& relative) const {
  int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno;
  for (const std::string& part : RelativePathParts(relative)) {
    if (part != "." && part != ".." && ::mkdirat(fd, part.c_str(), 0755) != 0 && errno != EEXIST) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    int next = -1;
    const int error = OpenChildFolder(fd, part, next);
    ::close(fd);
    fd = next;
    if (error != 0) return error;
  }
  ::close(fd);
  return 0;
}

int Folder::CreateNewFile(const std::string& name, OsFile& file) const {
  file.Close();
  // O_EXCL alone already refuses a link at the name; O_NOFOLLOW says so where it is read.
  file.fd_ =
      ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  return file.fd_ < 0 ? errno : 0;
}

int Folder::OpenExistingFile(const std::string& name, OsFile& file) const {
  file.Close();
  // Anything but a regular file is refused before it is opened: a device or a FIFO at the
  // name must neither hold the run nor see an open.
  struct stat info;
  if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISLNK(info.st_mode)) return ELOOP;
  if (!S_ISREG(info.st_mode)) return EACCES;
  // O_NONBLOCK in case the name was swapped for a FIFO since; the check on the descriptor
  // (PrepareAppend) is the one that counts.
  const int fd =
      ::openat(fd_, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  if (const int error = PrepareAppend(fd); error != 0) {
    ::close(fd);
    return error;
  }
  file.fd_ = fd;
  return 0;
}

int Folder::OpenRegularFile(const std::string& name, OsFile& file) const {
  file.Close();
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
  const int fd =
      ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? kNotRegularFileError : errno;
  file.fd_ = fd;
  if (!file.RegularLength()) {
    file.Close();
    return kNotRegularFileError;
  }
  return 0;
}

int Folder::Rename(const std::string& from, const std::string& to) const {
  return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0 ? 0 : errno;
}

int Folder::MoveTo(const std::string& from, const Folder& target, const std::string& to) const {
  return ::renameat(fd_, from.c_str(), target.fd_, to.c_str()) == 0 ? 0 : errno;
}

int Folder::RemoveFolder(const std::string& name) const {
  return ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int Folder::TryLock() const {
  int result;
  do {
    result = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

int Folder::Delete(const std::string& name) const {
  if (::unlinkat(fd_, name.c_str(), 0) == 0 || errno == ENOENT) return 0;
  return errno;
}

std::optional<unsigned> Folder::FileMode(const std::string& name) const {
  struct stat info;
  if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
    return std::nullopt;
  return info.st_mode & 07777;
}

int Folder::MakeExecutable(const std::string& name) const {
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat info;
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = EACCES;
  } else {
    const mode_t wanted = info.st_mode | S_IXUSR | ((info.st_mode & S_IRGRP) ? S_IXGRP : 0) |
                          ((info.st_mode & S_IROTH) ? S_IXOTH : 0);
    if (wanted != info.st_mode && ::fchmod(fd, wanted & 07777) != 0) error = errno;
  }
  ::close(fd);
  return error;
}

std::vector<std::string> Folder::Entries() const {
  std::vector<std::string> names;
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace platform
