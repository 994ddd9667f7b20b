// Holds a file open as a running game holds its files: others may read it, nobody may write,
// rename or delete it. Used by the native end-to-end tests (tests/apps/wine_cli_test.cpp).
//   hold_file.exe FILE          opens FILE, creates FILE.held, holds until FILE.release appears
//                               (at most a minute); exit status 0, or 1 when FILE cannot be
//                               opened.
//   hold_file.exe FILE --wait   the same, but first waits (at most a minute) for FILE to appear:
//                               a file another program is about to write, held the moment it
//                               has its name.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && !(argc == 3 && std::wstring(argv[2]) == L"--wait")) return 2;
  const std::wstring path = argv[1];
  const bool wait = argc == 3;
  HANDLE held = INVALID_HANDLE_VALUE;
  for (int i = 0; i < (wait ? 6000 : 1) && held == INVALID_HANDLE_VALUE; ++i) {
    if (i > 0) ::Sleep(10);
    held = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (held == INVALID_HANDLE_VALUE) return 1;
  ::CloseHandle(::CreateFileW((path + L".held").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  for (int i = 0; i < 600; ++i) {
    if (::GetFileAttributesW((path + L".release").c_str()) != INVALID_FILE_ATTRIBUTES) break;
    ::Sleep(100);
  }
  ::CloseHandle(held);
  return 0;
}
