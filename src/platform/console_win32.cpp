#include <io.h>
#include <windows.h>

#include "platform/console.h"

namespace platform {

void UseUtf8Console() {
  ::SetConsoleOutputCP(CP_UTF8);
}

bool IsRedrawingTerminal(std::FILE* stream) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return false;
  // Older consoles refuse the flag: they get plain lines.
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
         ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace platform
