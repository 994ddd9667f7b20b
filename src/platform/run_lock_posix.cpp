#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/run_lock.h"

namespace platform {
namespace {

// The process that holds the flock of the file `info` describes, from the kernel's list of
// locks ("1: FLOCK  ADVISORY  WRITE 4242 08:01:1311 0 EOF"; "->" marks a waiter); nothing
// where the system keeps no such list or the holder lies outside this process's view.
std::optional<RunLock::Holder> FlockHolder(const struct stat& info) {
  std::ifstream locks("/proc/locks");
  char fileId[64];
  std::snprintf(fileId, sizeof fileId, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, id;
    if (!(fields >> number >> kind) || kind != "FLOCK") continue;  // "->": a waiter
    if (!(fields >> mode >> access >> pid >> id) || id != fileId) continue;
    RunLock::Holder holder;
    holder.processId = std::strtol(pid.c_str(), nullptr, 10);
    struct stat process {};
    if (holder.processId <= 0 || ::stat(("/proc/" + pid).c_str(), &process) != 0)
      return std::nullopt;
    holder.userId = process.st_uid;
    return holder;
  }
  return std::nullopt;
}

}  // namespace

RunLock::Result RunLock::TryAcquire(const std::string& path) {
  Release();
  // Read-only: locking needs no more, and a file planted by a hard link stays unchanged.
  // Non-blocking: a FIFO at the name must not hold the start-up.
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return {State::kFailed, errno};
  struct stat info {};
  int error = ::fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
  if (error == 0 && info.st_uid != ::geteuid()) error = EACCES;
  if (error == 0 && (info.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) error = errno;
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
    if (lockError == EWOULDBLOCK) {
      const std::optional<Holder> holder = FlockHolder(info);
      if (holder && holder->userId != ::geteuid()) return {State::kHeldByAnotherUser, 0, *holder};
      return {State::kHeldByAnother, 0};
    }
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
