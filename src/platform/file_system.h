#pragma once
// Files and folders with the behaviour the engine relies on: open for reading, create
// (truncating, or only where nothing is yet), write all or report a short write, and error
// numbers (errno) that the message boxes show as their caption.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The local form of a path as a manifest gives it: "\" separators become "/".
[[nodiscard]] std::string LocalPath(std::string_view manifestPath);

// True for an existing entry that is not a folder.
[[nodiscard]] bool FileExists(const std::string& path);
[[nodiscard]] bool DirectoryExists(const std::string& path);
// Create one folder: 0 or the error number.
[[nodiscard]] int CreateDirectory(const std::string& path);
// Create a folder with all its missing parents: 0 or the error number.
[[nodiscard]] int ForceDirectories(const std::string& path);
// Replace `to` by `from` in one step: 0 or the error number.
[[nodiscard]] int RenameFile(const std::string& from, const std::string& to);
// 0, or the error number (a missing file is not an error).
int DeleteFile(const std::string& path);
// Removes a folder and everything below it; quiet when it does not exist.
void RemoveTree(const std::string& path);
// The folder part with its trailing "/" ("" for a bare name).
[[nodiscard]] std::string ExtractFileDir(std::string_view path);
// The part after the last "/".
[[nodiscard]] std::string ExtractFileName(std::string_view path);
// `path` relative to the working folder made absolute (unchanged when it already is, or when
// the working folder cannot be read).
[[nodiscard]] std::string AbsolutePath(const std::string& path);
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
  OsFile(OsFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OsFile& operator=(OsFile&& other) noexcept;
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  // Opens an existing file for reading; 0 or the error number.
  [[nodiscard]] int OpenRead(const std::string& path);
  // Creates the file, or empties an existing one, for writing; 0 or the error number.
  [[nodiscard]] int CreateAlways(const std::string& path);

  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  // Gives the open file the permission bits `mode`; 0 or the error number.
  [[nodiscard]] int SetMode(unsigned mode);
  // Bytes read, 0 at the end, -1 on an error (errno set).
  [[nodiscard]] std::int64_t Read(void* buffer, std::size_t size);
  // Writes everything; on failure returns the error number and sets `written` to what went out.
  [[nodiscard]] int Write(const void* data, std::size_t size, std::size_t& written);
  // 0 or the error number of the close.
  int Close();

 private:
  friend class Folder;  // creates files relative to its descriptor
  int fd_ = -1;
};

}  // namespace platform
