#include <windows.h>

#include "platform/folder.h"
#include "platform/win32_path.h"

namespace platform {
namespace {

// Enough to list and pass through a folder and to read its attributes. Without
// FILE_SHARE_DELETE nobody can rename, delete or replace the folder while it is held.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::wstring Below(const std::wstring& folder, const std::string& name) {
  return folder + L"\\" + win32::WidePath(name);
}

void CloseAll(std::vector<void*>& handles) {
  for (void* handle : handles) ::CloseHandle(handle);
  handles.clear();
}

// The attributes of the entry `name` itself (a link is not followed), or nothing.
std::optional<DWORD> OwnAttributes(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return data.dwFileAttributes;
}

// Opens the folder `name` below `folder` without following a reparse point; a link, a
// junction or anything else that redirects is refused.
int OpenChildFolder(const std::wstring& folder, const std::string& name, HANDLE& handle) {
  if (name == "." || name == ".." || name.find_first_of("\\:") != std::string::npos)
    return kLinkRefusedError;
  handle = ::CreateFileW(Below(folder, name).c_str(), kFolderAccess, kFolderShare, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  int error = 0;
  // The name's own attributes too: Wine opens a link's target even with
  // FILE_FLAG_OPEN_REPARSE_POINT, but marks the name as a reparse point.
  const std::optional<DWORD> named = OwnAttributes(Below(folder, name));
  if (!::GetFileInformationByHandle(handle, &info))
    error = static_cast<int>(::GetLastError());
  else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
           (named && (*named & FILE_ATTRIBUTE_REPARSE_POINT)))
    error = kLinkRefusedError;
  else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    error = ERROR_DIRECTORY;
  if (error != 0) {
    ::CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
  return error;
}

}  // namespace

bool IsLinkRefusal(int error) {
  return error == kLinkRefusedError;
}

// Windows resolves part by part always.
void UsePartByPartResolution(bool) {}

Folder::Folder(Folder&& other) noexcept
    : path_(std::move(other.path_)), chain_(std::move(other.chain_)) {
  other.chain_.clear();
}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    chain_ = std::move(other.chain_);
    other.chain_.clear();
  }
  return *this;
}

bool Folder::IsOpen() const {
  return !chain_.empty();
}

void Folder::Close() {
  CloseAll(chain_);
  path_.clear();
}

int Folder::Open(const std::string& path) {
  Close();
  // The full path: names below are reached through it. A drive's root keeps its "\\" for the
  // open ("C:" alone is that drive's working folder).
  std::wstring full = win32::WidePath(AbsolutePath(path.empty() ? "." : path));
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  HANDLE handle = ::CreateFileW(full.c_str(), kFolderAccess, kFolderShare, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(handle);
    return ERROR_DIRECTORY;
  }
  if (full.back() == L'\\') full.pop_back();  // "C:\" below which names follow a "\"
  path_ = full;
  chain_.push_back(handle);
  return 0;
}

int Folder::OpenFolder(const std::string& relative, Folder& folder) const {
  folder.Close();
  std::vector<void*> chain;
  const HANDLE process = ::GetCurrentProcess();
  for (void* held : chain_) {
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(process, held, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      const int error = static_cast<int>(::GetLastError());
      CloseAll(chain);
      return error;
    }
    chain.push_back(copy);
  }
  std::wstring path = path_;
  for (const std::string& part : RelativePathParts(relative)) {
    HANDLE next = INVALID_HANDLE_VALUE;
    if (int error = OpenChildFolder(path, part, next); error != 0) {
      CloseAll(chain);
      return error;
    }
    chain.push_back(next);
    path = Below(path, part);
  }
  folder.path_ = std::move(path);
  folder.chain_ = std::move(chain);
  return 0;
}

int Folder::CreateFolders(const std::string& relative) const {
  // Each folder made or found stays held until the end, so none on the way can be swapped.
  std::vector<void*> held;
  std::wstring path = path_;
  int error = 0;
  for (const std::string& part : RelativePathParts(relative)) {
    if (part == "." || part == "..") continue;
    if (!::CreateDirectoryW(Below(path, part).c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      error = static_cast<int>(::GetLastError());
      break;
    }
    HANDLE next = INVALID_HANDLE_VALUE;
    if ((error = OpenChildFolder(path, part, next)) != 0) break;
    held.push_back(next);
    path = Below(path, part);
  }
  CloseAll(held);
  return error;
}

int Folder::CreateNewFile(const std::string& name, OsFile& file) const {
  file.Close();
  // CREATE_NEW fails on any entry at the name, a link included; others may read the file
  // while it is written, not write it.
  HANDLE handle =
      ::CreateFileW(Below(path_, name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  file.fd_ = handle;
  return 0;
}

int Folder::OpenRegularFile(const std::string& name, OsFile& file) const {
  file.Close();
  const std::wstring path = Below(path_, name);
  HANDLE handle = ::CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  file.fd_ = handle;
  // The name's own attributes as well: Wine follows a link even with FILE_FLAG_OPEN_REPARSE_POINT.
  const std::optional<DWORD> named = OwnAttributes(path);
  if (!file.RegularLength() || (named && (*named & FILE_ATTRIBUTE_REPARSE_POINT))) {
    file.Close();
    return kNotRegularFileError;
  }
  return 0;
}

int Folder::Rename(const std::string& from, const std::string& to) const {
  // MoveFileExW replaces a link at `to` itself.
  return win32::MoveReplacing(Below(path_, from), Below(path_, to));
}

int Folder::MoveTo(const std::string& from, const Folder& target, const std::string& to) const {
  return win32::MoveReplacing(Below(path_, from), Below(target.path_, to));
}

int Folder::RemoveFolder(const std::string& name) const {
  const std::wstring path = Below(path_, name);
  const std::optional<DWORD> attributes = OwnAttributes(path);
  if (attributes && (*attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return kLinkRefusedError;
  return ::RemoveDirectoryW(path.c_str()) ? 0 : static_cast<int>(::GetLastError());
}

int Folder::Delete(const std::string& name) const {
  if (::DeleteFileW(Below(path_, name).c_str())) return 0;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0
                                                                        : static_cast<int>(error);
}

std::optional<unsigned> Folder::FileMode(const std::string&) const {
  return std::nullopt;
}

int Folder::MakeExecutable(const std::string& name) const {
  const std::optional<DWORD> attributes = OwnAttributes(Below(path_, name));
  if (!attributes) return static_cast<int>(::GetLastError());
  if (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) return kLinkRefusedError;
  if (*attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
  return 0;
}

std::vector<std::string> Folder::Entries() const {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((path_ + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(win32::Narrow(name));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

}  // namespace platform
