#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/run_lock.h"

namespace platform {

RunLock::Result RunLock::TryAcquire(const std::string& path) {
  Release();
  // Read-only: locking needs no more, and a file planted by a hard link stays unchanged.
  // Non-blocking: a FIFO at the name must not hold the start-up.
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return {State::kFailed, errno};
  struct stat info {};
  const int error = ::fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
  if (error != 0) {
    ::close(fd);
    return {State::kFailed, error};
  }
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int lockError = errno;
    ::close(fd);
    if (lockError == EWOULDBLOCK) return {State::kHeldByAnother, 0};
    return {State::kFailed, lockError};
  }
  fd_ = fd;
  return {State::kHeld, 0};
}

void RunLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the only descriptor drops the lock
  fd_ = -1;
}

}  // namespace platform
