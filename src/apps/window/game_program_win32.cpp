#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include "apps/window/game_program.h"
#include "platform/process.h"
#include "platform/win32_path.h"

namespace window {

int GameInUse(const std::string& path) {
  // A running game holds its program file without write sharing: opening it for writing while
  // sharing read and write fails with ERROR_SHARING_VIOLATION (32).
  const HANDLE file = ::CreateFileW(platform::win32::WidePath(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
    return 0;
  }
  const DWORD error = ::GetLastError();
  return error == ERROR_SHARING_VIOLATION ? static_cast<int>(error) : 0;
}

int StartProgram(const std::string& folder, const std::string& game,
                 const std::string& workingFolder) {
  // Windows needs no execute bit; CreateProcessW starts the program by its full path.
  return platform::StartDetached({folder + "/" + game}, workingFolder);
}

void OpenAddress(const std::string& address) {
  (void)::ShellExecuteW(nullptr, L"open", platform::win32::Wide(address).c_str(), nullptr, nullptr,
                        SW_SHOWNORMAL);
}

}  // namespace window
