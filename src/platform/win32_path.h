#pragma once
// Windows build only: the UTF-16 that the W calls take, from the UTF-8 the program keeps, and
// back (never the ANSI code page: it cannot hold every name a player's folder may have), and
// the file operations the platform's files share.
#include <string>
#include <string_view>

namespace platform::win32 {

// UTF-8 to UTF-16 and back (MultiByteToWideChar, WideCharToMultiByte); invalid input becomes
// U+FFFD.
[[nodiscard]] std::wstring Wide(std::string_view utf8);
[[nodiscard]] std::string Narrow(std::wstring_view wide);

// A path for the W calls: UTF-16 with "\" separators.
[[nodiscard]] std::wstring WidePath(std::string_view utf8Path);
// A path from the W calls as the program keeps it: UTF-8 with "/" separators.
[[nodiscard]] std::string NarrowPath(std::wstring_view widePath);

// MoveFileExW with MOVEFILE_REPLACE_EXISTING, tried again for a moment while the target is
// held open (error 5 or 32: a scanner or indexer looks at a file just closed); 0 or the
// GetLastError number of the last try.
[[nodiscard]] int MoveReplacing(const std::wstring& from, const std::wstring& to);

}  // namespace platform::win32
