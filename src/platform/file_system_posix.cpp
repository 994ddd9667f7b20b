/*
 * Implements the file and path functions and OsFile with POSIX calls; error numbers are errno
 * values. An OsFile owns one descriptor in fd_: each opening method closes the former one first,
 * and reading, writing and cutting work on whatever fd_ holds, so they need a successful open
 * before them. Read, Write and Truncate share the kernel's file position, while ReadAt leaves it
 * alone.
 */
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/file_system.h"

namespace platform {

bool FileExists(const std::string& path) {
  struct stat info;
  // stat follows links: a link to a file counts as a file, and a link to nothing as missing.
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int MakeDirectory(const std::string& path) {
  return ::mkdir(path.c_str(), 0755) == 0 ? 0 : errno;
}

int ForceDirectories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return error.value();
  // Success is confirmed by a look at the path itself; something there that is not a folder gives
  // ENOTDIR.
  return DirectoryExists(path) ? 0 : ENOTDIR;
}

int RenameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
  return errno;
}

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string folder(4096, '\0');
  if (::getcwd(folder.data(), folder.size()) == nullptr) return path;
  // getcwd ends its text with a zero byte; the rest of the 4096 bytes is cut off.
  folder.resize(std::strlen(folder.c_str()));
  if (path.empty() || path == ".") return folder;
  // The root folder already ends in "/": "/" and "a" give "/a", not "//a".
  return folder + (folder.back() == '/' ? "" : "/") + path;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  const auto first = std::filesystem::weakly_canonical(a, error);
  return !error && first == std::filesystem::weakly_canonical(b, error);
}

std::string ErrorText(int errorNumber) {
  return std::strerror(errorNumber);
}

std::string ErrorText(int errorNumber, const std::string& locale) {
  locale_t messages = ::newlocale(LC_MESSAGES_MASK, locale.empty() ? "C" : locale.c_str(), {});
  // newlocale gives null for a locale the system lacks, so English takes its place.
  if (!messages) messages = ::newlocale(LC_MESSAGES_MASK, "C", {});
  if (!messages) return ErrorText(errorNumber);
  // Copied into a string before the locale is freed, so the result does not depend on it.
  std::string text = ::strerror_l(errorNumber, messages);
  ::freelocale(messages);
  return text;
}

OsFile& OsFile::operator=(OsFile&& other) noexcept {
  if (this != &other) {
    // Without this the descriptor held so far would leak; the source is then marked closed so that
    // only one object closes the new one.
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int OsFile::OpenRead(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return errno;
  // Hashing reads every file once from start to end.
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return 0;
}

int OsFile::OpenRegularRead(const std::string& path) {
  Close();
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  // O_NOFOLLOW gives ELOOP for a link at the last part of the path; links among the folders before
  // it are still followed.
  if (fd < 0) return errno == ELOOP ? kNotRegularFileError : errno;
  fd_ = fd;
  // Checked on the descriptor, not the name, so the file examined is the one read even if the name
  // is replaced meanwhile.
  if (!RegularLength()) {
    Close();
    return kNotRegularFileError;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return 0;
}

int OsFile::CreateAlways(const std::string& path) {
  Close();
  // The umask may take bits away from 0644, and an existing file keeps the mode it had.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd_ < 0 ? errno : 0;
}

// The open file (its position, its contents) is this object's state, though the descriptor is
// only a number: what reads, writes or changes it is not const.
// NOLINTBEGIN(readability-make-member-function-const)
int OsFile::SetMode(unsigned mode) {
  return ::fchmod(fd_, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

std::int64_t OsFile::Read(void* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(fd_, buffer, size);
    // Only a read that a signal interrupted is repeated; a short count goes back to the caller as
    // it is.
    if (got >= 0 || errno != EINTR) return got;
  }
}

int OsFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    // pread may deliver less than asked: of 100 bytes at offset 0, a first 60 leave 40 to read at
    // offset 60.
    const ssize_t got = ::pread(fd_, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return kShortFileError;
    bytes += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return 0;
}

std::optional<std::uint64_t> OsFile::RegularLength() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

void OsFile::WillRead(std::uint64_t offset, std::uint64_t length) const {
  (void)::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length),
                        POSIX_FADV_WILLNEED);
}

int OsFile::Write(const void* data, std::size_t size, std::size_t& written) {
  written = 0;
  const char* bytes = static_cast<const char*>(data);
  while (written < size) {
    ssize_t put = ::write(fd_, bytes + written, size - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Zero bytes without an error would keep the loop going forever; `written` still tells what
    // went out before.
    if (put == 0) return EIO;
    written += static_cast<std::size_t>(put);
  }
  return 0;
}

int OsFile::Truncate(std::uint64_t length) {
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return errno;
  // ftruncate does not move the position: after 100 written bytes are cut to 40, the next write
  // would otherwise start at 100 and leave zeros between.
  return ::lseek(fd_, static_cast<off_t>(length), SEEK_SET) < 0 ? errno : 0;
}
// NOLINTEND(readability-make-member-function-const)

bool IsFileInUse(int error) {
  return error == ETXTBSY;
}

int LastErrorNumber() {
  // Meaningful only right after the failed call, since later calls may change errno.
  return errno;
}

int OsFile::Close() {
  if (fd_ < 0) return 0;
  int result = ::close(fd_) == 0 ? 0 : errno;
  // Given up even when close fails: Linux has released the number by then, and a second close
  // could hit another file that got it.
  fd_ = -1;
  return result;
}

}  // namespace platform
