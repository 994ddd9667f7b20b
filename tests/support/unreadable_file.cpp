/*
 * Puts an entry at a path that exists yet refuses to be opened for reading: an exclusively held
 * file on Windows, a bound Unix socket elsewhere. The constructor records success in made_, the
 * destructor gives the handle or descriptor back, and OpenError names the error that an open in
 * between meets.
 */
#include "unreadable_file.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32_path.h"
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace testing_support {

#ifdef _WIN32

UnreadableFile::UnreadableFile(const std::string& path) {
  // Share mode 0 is what refuses other opens. CREATE_ALWAYS empties a file already at the path.
  HANDLE handle = ::CreateFileW(platform::win32::WidePath(path).c_str(), GENERIC_READ, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  made_ = handle != INVALID_HANDLE_VALUE;
  if (made_) handle_ = handle;
}

UnreadableFile::~UnreadableFile() {
  if (made_) ::CloseHandle(handle_);
}

int UnreadableFile::OpenError() {
  return ERROR_SHARING_VIOLATION;
}

#else

UnreadableFile::UnreadableFile(const std::string& path) {
  fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The name needs room for its terminating null, which the copy below includes; a longer path
  // leaves made_ false.
  if (fd_ < 0 || path.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  made_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

UnreadableFile::~UnreadableFile() {
  // Closing does not remove the socket's entry from its folder.
  if (fd_ >= 0) ::close(fd_);
}

int UnreadableFile::OpenError() {
  return ENXIO;
}

#endif

}  // namespace testing_support
