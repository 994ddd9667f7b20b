/*
 * Replaces a file's contents by writing a temporary sibling and renaming it over the target.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/program_resources.h"

namespace platform {
namespace {

bool WriteAll(int fd, ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked: if 4096 of 10000 go out, the next turn offers the
    // remaining 5904.
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

int ReplaceFileAtomically(const std::string& path, ByteView contents) {
  std::error_code error;
  // With links resolved first, the rename replaces the file itself and not the link, and the
  // sibling lies in the real file's folder, as rename cannot cross file systems.
  std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
  if (error) return error.value();
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return errno;

  std::string temporary = target.string() + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return errno;
  int result = 0;
  // mkstemp creates the file for its owner alone, hence the fchmod. The fsync comes before the
  // rename so that the name does not move to unwritten data.
  if (::fchmod(fd, info.st_mode & 07777) != 0 || !WriteAll(fd, contents) || ::fsync(fd) != 0)
    result = errno != 0 ? errno : EIO;
  if (::close(fd) != 0 && result == 0) result = errno;
  if (result == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) result = errno;
  if (result != 0) ::unlink(temporary.c_str());
  return result;
}

}  // namespace platform
