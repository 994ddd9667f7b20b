/*
 * Replaces an existing file's contents through a temporary sibling that is written, flushed,
 * closed and then moved over it; the first error stops the sequence and is returned.
 */
#include <windows.h>

#include <algorithm>

#include "platform/file_system.h"
#include "platform/program_resources.h"
#include "platform/win32_path.h"

namespace platform {

int ReplaceFileAtomically(const std::string& path, ByteView contents) {
  const std::string target = AbsolutePath(path);
  if (!FileExists(target)) return ERROR_FILE_NOT_FOUND;
  // A sibling named after this process, written whole and flushed, then moved over the file.
  const std::string temporary = target + "." + std::to_string(::GetCurrentProcessId()) + ".tmp";
  // CREATE_NEW fails when the name is taken, and the return below then leaves that other file
  // alone.
  HANDLE handle = ::CreateFileW(win32::WidePath(temporary).c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  int result = 0;
  std::size_t done = 0;
  {
    DWORD put = 0;
    while (result == 0 && done < contents.size()) {
      // WriteFile takes a 32-bit length, so the contents go out in pieces of at most 1 GiB; 2.5
      // GiB takes three calls.
      const auto chunk =
          static_cast<DWORD>(std::min<std::size_t>(contents.size() - done, 1u << 30));
      if (!::WriteFile(handle, contents.data() + done, chunk, &put, nullptr))
        result = static_cast<int>(::GetLastError());
      else if (put == 0)
        result = ERROR_WRITE_FAULT;
      done += put;
    }
  }
  if (result == 0 && !::FlushFileBuffers(handle)) result = static_cast<int>(::GetLastError());
  // Closed before the move, because the handle was opened without sharing and would block it.
  if (!::CloseHandle(handle) && result == 0) result = static_cast<int>(::GetLastError());
  if (result == 0)
    result = win32::MoveReplacing(win32::WidePath(temporary), win32::WidePath(target));
  if (result != 0) ::DeleteFileW(win32::WidePath(temporary).c_str());
  return result;
}

}  // namespace platform
