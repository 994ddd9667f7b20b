/*
 * Converts between the program's UTF-8 and the UTF-16 of the W calls, and replaces files by
 * moving. Each conversion asks the system for the length needed, then converts into a string of
 * that size; the path versions add only the change of separators.
 */
#include "platform/win32_path.h"

#include <windows.h>

#include <chrono>
#include <climits>
#include <thread>

#include "platform/exception.h"

namespace platform::win32 {

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The system takes the length as an int, so the cast below would cut off a larger size.
  PLATFORM_CHECK(utf8.size() <= INT_MAX, "text");
  const int length = static_cast<int>(utf8.size());
  // An explicit length, not -1, leaves a terminating zero out of the count.
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  PLATFORM_CHECK(needed > 0, "text");
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), needed);
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  PLATFORM_CHECK(wide.size() <= INT_MAX, "text");
  const int length = static_cast<int>(wide.size());
  const int needed =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  PLATFORM_CHECK(needed > 0, "text");
  std::string utf8(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), needed, nullptr, nullptr);
  return utf8;
}

std::wstring WidePath(std::string_view utf8Path) {
  std::wstring path = Wide(utf8Path);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

std::string NarrowPath(std::wstring_view widePath) {
  std::string path = Narrow(widePath);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

int MoveReplacing(const std::wstring& from, const std::wstring& to) {
  // Ten tries with nine pauses of 50 ms sleep for about 450 ms in all; errors other than the two
  // tested below end the loop at once.
  constexpr int kAttempts = 10;
  constexpr auto kPause = std::chrono::milliseconds(50);
  DWORD error = 0;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
    error = ::GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
      return static_cast<int>(error);
    if (attempt < kAttempts) std::this_thread::sleep_for(kPause);
  }
  // A target another program holds open without FILE_SHARE_DELETE refuses the move with
  // ERROR_ACCESS_DENIED; an open for deletion tells that apart from a real denial.
  if (error == ERROR_ACCESS_DENIED) {
    HANDLE probe =
        ::CreateFileW(to.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // The probe only opens the target and deletes nothing; if it succeeds or fails in another way,
    // the move's own error is returned.
    if (probe != INVALID_HANDLE_VALUE)
      ::CloseHandle(probe);
    else if (::GetLastError() == ERROR_SHARING_VIOLATION)
      return ERROR_SHARING_VIOLATION;
  }
  return static_cast<int>(error);
}

}  // namespace platform::win32
