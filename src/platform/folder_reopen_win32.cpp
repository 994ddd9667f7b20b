// Continuing a file an interrupted run left (folder.h, file_system.h) on Win32. Its own file so
// that the Windows port's folder and file sources stay as they are.
#include <windows.h>

#include "platform/folder.h"
#include "platform/win32_path.h"

namespace platform {

int Folder::OpenExistingFile(const std::string& name, OsFile& file) const {
  file.Close();
  const std::wstring path = path_ + L"\\" + win32::WidePath(name);
  // As CreateNewFile shares it: others may read, not write. A reparse point is refused.
  HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  int error = 0;
  if (!::GetFileInformationByHandle(handle, &info))
    error = static_cast<int>(::GetLastError());
  else if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
    error = kLinkRefusedError;
  // A second link means the content is also a file elsewhere (planted as a hard link to it).
  // The owner is not checked: a folder other users may write to is not the Windows default,
  // and the file's security descriptor would have to be read and compared with the token's.
  else if (info.nNumberOfLinks != 1)
    error = ERROR_ACCESS_DENIED;
  else if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_END))
    error = static_cast<int>(::GetLastError());
  if (error != 0) {
    ::CloseHandle(handle);
    return error;
  }
  file.fd_ = handle;
  return 0;
}

int OsFile::Truncate(std::uint64_t length) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(length);
  if (!::SetFilePointerEx(fd_, at, nullptr, FILE_BEGIN) || !::SetEndOfFile(fd_))
    return static_cast<int>(::GetLastError());
  return 0;
}

}  // namespace platform
