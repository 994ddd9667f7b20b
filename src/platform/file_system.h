#pragma once
// Files and folders with the behaviour the engine relies on: open for reading, create
// (truncating, or only where nothing is yet), write all or report a short write, and error
// numbers that the message boxes show as their caption: errno on POSIX, GetLastError numbers
// in the Windows build (32 for a file in use).
//
// Paths are UTF-8 with "/" separators everywhere in the program; the Windows build turns them
// into UTF-16 for the W calls at this boundary ("\" is accepted there too).
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/native_handle.h"

namespace platform {

#ifdef _WIN32
inline constexpr int kFileExistsError = 80;     // ERROR_FILE_EXISTS
inline constexpr int kNotRegularFileError = 1;  // ERROR_INVALID_FUNCTION
inline constexpr int kFileTooBigError = 223;    // ERROR_FILE_TOO_LARGE
inline constexpr int kShortFileError = 38;      // ERROR_HANDLE_EOF
#else
inline constexpr int kFileExistsError = EEXIST;
inline constexpr int kNotRegularFileError = EINVAL;
inline constexpr int kFileTooBigError = EFBIG;
inline constexpr int kShortFileError = EIO;
#endif

// True for the error of a file that another program holds open: ERROR_SHARING_VIOLATION or
// ERROR_LOCK_VIOLATION on Windows, ETXTBSY (a running program) on POSIX.
[[nodiscard]] bool IsFileInUse(int error);

// The error number of the last failed system call of this thread (errno, GetLastError).
[[nodiscard]] int LastErrorNumber();

// The local form of a path as a manifest gives it: "\" separators become "/".
[[nodiscard]] std::string LocalPath(std::string_view manifestPath);

// True for an existing entry that is not a folder.
[[nodiscard]] bool FileExists(const std::string& path);
[[nodiscard]] bool DirectoryExists(const std::string& path);
// Create one folder: 0 or the error number. (Not "CreateDirectory": windows.h makes that a
// macro.)
[[nodiscard]] int MakeDirectory(const std::string& path);
// Create a folder with all its missing parents: 0 or the error number.
[[nodiscard]] int ForceDirectories(const std::string& path);
// Replace `to` by `from` in one step: 0 or the error number. On Windows a target held open
// (a scanner's passing look) is tried again for a moment before its error is returned.
[[nodiscard]] int RenameFile(const std::string& from, const std::string& to);
// 0, or the error number (a missing file is not an error).
int RemoveFile(const std::string& path);
// Removes a folder and everything below it; quiet when it does not exist.
void RemoveTree(const std::string& path);
// The folder part with its trailing "/" ("" for a bare name).
[[nodiscard]] std::string ExtractFileDir(std::string_view path);
// The part after the last "/".
[[nodiscard]] std::string ExtractFileName(std::string_view path);
// `path` relative to the working folder made absolute (unchanged when it already is, or when
// the working folder cannot be read).
[[nodiscard]] std::string AbsolutePath(const std::string& path);
// True when both paths name the same existing file (links and letter case resolved as the
// system resolves them).
[[nodiscard]] bool SameFile(const std::string& a, const std::string& b);
// The system's text for an error number.
[[nodiscard]] std::string ErrorText(int errorNumber);
// The same in the messages of `locale` ("C" for English, "ar_SA.UTF-8"); where the system
// lacks that locale or its translation, the English text.
[[nodiscard]] std::string ErrorText(int errorNumber, const std::string& locale);

// An open file; closed by the destructor.
class OsFile {
 public:
  OsFile() = default;
  ~OsFile() { Close(); }
  OsFile(OsFile&& other) noexcept : fd_(other.fd_) { other.fd_ = kClosedHandle; }
  OsFile& operator=(OsFile&& other) noexcept;
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  // Opens an existing file for reading; 0 or the error number.
  [[nodiscard]] int OpenRead(const std::string& path);
  // The same for a file the folder's users may have planted: a link at the name is not
  // followed, and what is not a regular file (a FIFO, a device, a folder) is not read, nor
  // waited for; both give kNotRegularFileError.
  [[nodiscard]] int OpenRegularRead(const std::string& path);
  // Creates the file, or empties an existing one, for writing; 0 or the error number.
  [[nodiscard]] int CreateAlways(const std::string& path);

  [[nodiscard]] bool IsOpen() const { return fd_ != kClosedHandle; }
  // Gives the open file the permission bits `mode`; 0 or the error number. Windows files have
  // none: 0 there.
  [[nodiscard]] int SetMode(unsigned mode);
  // Bytes read, 0 at the end, -1 on an error (LastErrorNumber tells it).
  [[nodiscard]] std::int64_t Read(void* buffer, std::size_t size);
  // Reads exactly `size` bytes at `offset`: 0, or the error number (kShortFileError when the
  // file ends first).
  [[nodiscard]] int ReadAt(std::uint64_t offset, void* buffer, std::size_t size);
  // The length of the open file when it is a regular file; nothing for anything else.
  [[nodiscard]] std::optional<std::uint64_t> RegularLength() const;
  // A hint that these bytes are read next, so that the disk reads them while the caller works
  // on what it has; reading goes on the same without it.
  void WillRead(std::uint64_t offset, std::uint64_t length) const;
  // Writes everything; on failure returns the error number and sets `written` to what went out.
  [[nodiscard]] int Write(const void* data, std::size_t size, std::size_t& written);
  // Cuts the file to `length` bytes; later writes go on from there. 0 or the error number.
  [[nodiscard]] int Truncate(std::uint64_t length);
  // 0 or the error number of the close.
  int Close();

 private:
  friend class Folder;  // creates files relative to its descriptor
  NativeHandle fd_ = kClosedHandle;
};

}  // namespace platform
