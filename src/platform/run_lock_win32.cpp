#include <windows.h>

#include "platform/folder.h"
#include "platform/run_lock.h"
#include "platform/win32_path.h"

namespace platform {

RunLock::Result RunLock::TryAcquire(const std::string& path) {
  Release();
  // Read access is enough for LockFileEx; shared with every other open, so that a second run
  // meets the lock, not a sharing violation. OPEN_ALWAYS creates it, a reparse point at the
  // name is opened itself and refused.
  HANDLE handle =
      ::CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {State::kFailed, static_cast<int>(::GetLastError())};
  BY_HANDLE_FILE_INFORMATION info;
  int error = 0;
  // The name's attributes as well: Wine follows a link even with FILE_FLAG_OPEN_REPARSE_POINT.
  const DWORD named = ::GetFileAttributesW(win32::WidePath(path).c_str());
  if (!::GetFileInformationByHandle(handle, &info))
    error = static_cast<int>(::GetLastError());
  else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
           (named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT)))
    error = kLinkRefusedError;
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ||
           ::GetFileType(handle) != FILE_TYPE_DISK)
    error = ERROR_INVALID_PARAMETER;
  if (error != 0) {
    ::CloseHandle(handle);
    return {State::kFailed, error};
  }
  // One byte far beyond any content: the lock never stands in a reader's way.
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFE;
  at.OffsetHigh = 0x7FFFFFFF;
  if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD lockError = ::GetLastError();
    ::CloseHandle(handle);
    if (lockError == ERROR_LOCK_VIOLATION || lockError == ERROR_IO_PENDING)
      return {State::kHeldByAnother, 0};
    return {State::kFailed, static_cast<int>(lockError)};
  }
  fd_ = handle;
  return {State::kHeld, 0};
}

void RunLock::Release() {
  if (!Held()) return;
  ::CloseHandle(fd_);  // closing the handle drops its locks
  fd_ = kClosedHandle;
}

}  // namespace platform
