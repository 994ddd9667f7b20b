/*
 * Implements the same functions with the Windows API; error numbers are GetLastError values. Paths
 * arrive as UTF-8 and pass through WidePath on their way to the W calls. An OsFile owns one handle
 * in fd_: the opening methods close the former one and store a new one only once CreateFileW
 * succeeded, so a failed open leaves the object closed. Reads and writes are cut into pieces
 * because one system call takes only a 32-bit count.
 */
#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/file_system.h"
#include "platform/win32_path.h"
#include "platform/windows_path_root.h"

namespace platform {
namespace {

using win32::WidePath;

// This failure value has all bits set, so it must be ruled out before any attribute is tested; a
// missing path would otherwise look like a folder.
constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

// Windows has one error for a missing last part and another for a missing folder before it; both
// mean that nothing is there.
bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Removes the entry `path` and, for a real folder, everything below it; a link or junction is
// removed itself, never followed.
void RemoveEntry(const std::wstring& path, DWORD attributes) {
  const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
  // Windows refuses to delete a read-only file, so the attribute is taken off first.
  if (attributes & FILE_ATTRIBUTE_READONLY)
    ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (folder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        // "." and ".." must be skipped, or the recursion would turn to this folder again and to
        // its parent. The attributes come with the search result, which saves a query per entry.
        if (name != L"." && name != L"..") RemoveEntry(path + L"\\" + name, found.dwFileAttributes);
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
  }
  // The search is closed and the children are dealt with by now, as RemoveDirectoryW takes only an
  // empty folder. Errors are ignored, so a child that cannot be deleted keeps its parent folders
  // in place too.
  if (folder)
    ::RemoveDirectoryW(path.c_str());
  else
    ::DeleteFileW(path.c_str());
}

}  // namespace

bool IsFileInUse(int error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

int LastErrorNumber() {
  return static_cast<int>(::GetLastError());
}

bool FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  return attributes != kNoAttributes && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int MakeDirectory(const std::string& path) {
  return ::CreateDirectoryW(WidePath(path).c_str(), nullptr) ? 0 : LastErrorNumber();
}

int ForceDirectories(const std::string& path) {
  if (path.empty() || DirectoryExists(path)) return 0;
  // Each prefix that ends at a separator after the root (a drive, a share "\\server\share", a
  // "\\?\" device path: nothing to make there), then the whole path; a folder already there
  // is passed by.
  const std::size_t root = WindowsRootLength(path);
  // For "C:/a/b" with the root "C:/" (3 characters) the search finds the "/" at 4 and then
  // nothing, so the prefixes are "C:/a" and the whole path.
  for (std::size_t end = path.find_first_of("/\\", root);;
       end = path.find_first_of("/\\", end + 1)) {
    const std::string prefix = path.substr(0, end);
    // The size test passes over a prefix that is only the root. ERROR_ALREADY_EXISTS covers a
    // folder that someone else made between the look and the creation; a file at the full path
    // gets through here too and is caught by the check after the loop.
    if (prefix.size() > root && !DirectoryExists(prefix) &&
        !::CreateDirectoryW(WidePath(prefix).c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS)
      return LastErrorNumber();
    if (end == std::string::npos) break;
  }
  return DirectoryExists(path) ? 0 : ERROR_DIRECTORY;
}

int RenameFile(const std::string& from, const std::string& to) {
  return win32::MoveReplacing(WidePath(from), WidePath(to));
}

int RemoveFile(const std::string& path) {
  if (::DeleteFileW(WidePath(path).c_str()) || IsMissing(::GetLastError())) return 0;
  return LastErrorNumber();
}

void RemoveTree(const std::string& path) {
  const std::wstring wide = WidePath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != kNoAttributes) RemoveEntry(wide, attributes);
}

std::string AbsolutePath(const std::string& path) {
  const std::wstring wide = WidePath(path.empty() ? "." : path);
  // Without a buffer the call returns the size needed, terminating zero included; the second call
  // returns the length without it. A result that does not fit, as when the working folder changed
  // in between, gives the path back unchanged.
  const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  return win32::NarrowPath(full);
}

bool SameFile(const std::string& a, const std::string& b) {
  // The same volume and file index: one file, whatever names lead to it.
  const auto identity =
      [](const std::string& path) -> std::optional<std::pair<DWORD, std::uint64_t>> {
    // Asking only for the attributes lets a file be identified even while another program denies
    // sharing its contents. FILE_FLAG_BACKUP_SEMANTICS is what allows CreateFileW to open a
    // folder.
    HANDLE handle = ::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = ::GetFileInformationByHandle(handle, &info);
    ::CloseHandle(handle);
    if (!known) return std::nullopt;
    return std::pair{info.dwVolumeSerialNumber,
                     (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  };
  const auto first = identity(a);
  // Without the test of `first`, two files that cannot be opened would compare equal as two empty
  // results.
  return first && first == identity(b);
}

std::string ErrorText(int errorNumber) {
  return ErrorText(errorNumber, "C");
}

std::string ErrorText(int errorNumber, const std::string& locale) {
  // "ar_SA.UTF-8" names the locale "ar-SA" here; "C" (or one Windows lacks) is English.
  std::string name = locale.substr(0, locale.find('.'));
  std::replace(name.begin(), name.end(), '_', '-');
  const LCID lcid = name.empty() || name == "C" || name == "POSIX"
                        ? 0
                        : ::LocaleNameToLCID(win32::Wide(name).c_str(), 0);
  const DWORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  // Tried in turn: the language asked for, US English, then 0, which leaves the choice to the
  // system. With no usable lcid the first two are the same, and the second try merely repeats the
  // first.
  for (const DWORD language : {lcid != 0 ? LANGIDFROMLCID(lcid) : english, english, DWORD{0}}) {
    wchar_t* text = nullptr;
    // The system allocates the text, so it is copied and then released with LocalFree.
    // IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments are passed for
    // them.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(errorNumber), language, reinterpret_cast<wchar_t*>(&text), 0,
        nullptr);
    if (length == 0) continue;
    std::wstring words(text, length);
    ::LocalFree(text);
    // System messages usually end in a line break, which is cut off so that the text can stand
    // inside a longer one.
    while (!words.empty() &&
           (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' '))
      words.pop_back();
    return win32::Narrow(words);
  }
  return "Error " + std::to_string(errorNumber);
}

OsFile& OsFile::operator=(OsFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = kClosedHandle;
  }
  return *this;
}

int OsFile::OpenRead(const std::string& path) {
  Close();
  // Others may go on reading, writing and deleting: hashing must not stand in a game's way.
  HANDLE handle = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastErrorNumber();
  fd_ = handle;
  return 0;
}

int OsFile::OpenRegularRead(const std::string& path) {
  Close();
  const std::wstring wide = WidePath(path);
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, so that RegularLength
  // sees the reparse attribute and refuses it.
  HANDLE handle = ::CreateFileW(
      wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastErrorNumber();
  fd_ = handle;
  // The name's attributes as well: Wine follows a link even with FILE_FLAG_OPEN_REPARSE_POINT.
  const DWORD named = ::GetFileAttributesW(wide.c_str());
  if (!RegularLength() ||
      (named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT))) {
    Close();
    return kNotRegularFileError;
  }
  return 0;
}

int OsFile::CreateAlways(const std::string& path) {
  Close();
  // FILE_SHARE_DELETE is left out here: while the file is open for writing, others cannot delete
  // or rename it.
  HANDLE handle =
      ::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastErrorNumber();
  fd_ = handle;
  return 0;
}

int OsFile::SetMode(unsigned) {
  return 0;
}

std::int64_t OsFile::Read(void* buffer, std::size_t size) {
  DWORD got = 0;
  // The count is a DWORD: 4 GiB would be cast to 0 and the result taken for the end of the file.
  // At most 1 GiB is read per call, so a caller must expect less than it asked for.
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!::ReadFile(fd_, buffer, wanted, &got, nullptr)) return -1;
  return got;
}

int OsFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    // The offset travels in two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1. The
    // handle is a synchronous one, so the call still waits for the data, but unlike pread it moves
    // the file position.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    // With an OVERLAPPED, a read that starts at the end fails with ERROR_HANDLE_EOF instead of
    // giving 0 bytes; both forms come out as kShortFileError.
    if (!::ReadFile(fd_, bytes, wanted, &got, &at))
      return ::GetLastError() == ERROR_HANDLE_EOF ? kShortFileError : LastErrorNumber();
    if (got == 0) return kShortFileError;
    bytes += got;
    offset += got;
    size -= got;
  }
  return 0;
}

std::optional<std::uint64_t> OsFile::RegularLength() const {
  BY_HANDLE_FILE_INFORMATION info;
  // The order matters: `info` has values only once GetFileInformationByHandle has succeeded.
  if (::GetFileType(fd_) != FILE_TYPE_DISK || !::GetFileInformationByHandle(fd_, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return std::nullopt;
  return (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

// The cache manager reads ahead of sequential reads by itself.
void OsFile::WillRead(std::uint64_t /*offset*/, std::uint64_t /*length*/) const {}

int OsFile::Write(const void* data, std::size_t size, std::size_t& written) {
  written = 0;
  const char* bytes = static_cast<const char*>(data);
  while (written < size) {
    DWORD put = 0;
    // 3 GiB, for example, go out in at least three writes, `written` moving on by what each one
    // really took.
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size - written, 1u << 30));
    if (!::WriteFile(fd_, bytes + written, chunk, &put, nullptr)) return LastErrorNumber();
    // A write that succeeds with nothing written would repeat forever, so it ends as an error.
    if (put == 0) return ERROR_WRITE_FAULT;
    written += put;
  }
  return 0;
}

int OsFile::Close() {
  if (fd_ == kClosedHandle) return 0;
  const int result = ::CloseHandle(fd_) ? 0 : LastErrorNumber();
  // Cleared even after a failed close, so that the destructor does not try the same handle again.
  fd_ = kClosedHandle;
  return result;
}

}  // namespace platform
