#pragma once
// An exclusive lock on one file, held by this process until the object lets it go or the
// process ends in any way: the system drops it even after SIGKILL, so a killed holder never
// blocks the next one. POSIX: flock(2) on the open file; the Windows build: LockFileEx on a
// handle opened without following a reparse point (refused with ERROR_CANT_RESOLVE_FILENAME),
// ERROR_LOCK_VIOLATION meaning kHeldByAnother.
//
// The file is created where missing and never deleted: a file deleted while another process
// opens it would let the two lock two different files.
//
// Who may hold it (POSIX): only its owner can open it. It is made 0600 and one of ours with
// wider rights is narrowed, for `flock` needs no more than a descriptor for reading, and any
// user who could read it could hold it for ever. A lock file of another user is not used at
// all (EACCES, as a file we may not open): its owner could hold it whenever he likes. What is
// left, a descriptor another user opened before the file was narrowed, is told apart: the
// holder's process and user are named (where the system lists its locks: /proc/locks).
#include <string>

#include "platform/native_handle.h"

namespace platform {

class RunLock {
 public:
  enum class State {
    kHeld,               // this object holds the lock now
    kHeldByAnother,      // another open of the file (another process, another RunLock) holds it
    kHeldByAnotherUser,  // a process of another user holds it: see `holder`
    kFailed,             // the file could not be opened or locked: see `error`
  };
  struct Holder {
    long processId = 0;
    unsigned userId = 0;
  };
  struct Result {
    State state = State::kFailed;
    int error = 0;  // the error number when kFailed
    Holder holder;  // when kHeldByAnotherUser
  };

  RunLock() = default;
  ~RunLock() { Release(); }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Opens the file at `path`, creating it (mode 0600) when missing, and takes its lock without
  // waiting. A symbolic link at the name is not followed (ELOOP), nor is anything but a
  // regular file of this user locked (EINVAL, EACCES); the file's content is never changed. A
  // lock this object already holds is let go first.
  [[nodiscard]] Result TryAcquire(const std::string& path);
  [[nodiscard]] bool Held() const { return fd_ != kClosedHandle; }
  // Lets the lock go; the file stays.
  void Release();

 private:
  NativeHandle fd_ = kClosedHandle;
};

}  // namespace platform
