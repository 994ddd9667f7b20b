// The window tests' stand-in for a game: writes "started.txt" into its working folder with the
// number of its arguments and that folder, then ends.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t**) {
  wchar_t folder[MAX_PATH] = {};
  const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, folder);
  std::string utf8(static_cast<std::size_t>(length) * 4, '\0');
  utf8.resize(static_cast<std::size_t>(
      ::WideCharToMultiByte(CP_UTF8, 0, folder, static_cast<int>(length), utf8.data(),
                            static_cast<int>(utf8.size()), nullptr, nullptr)));
  FILE* out = _wfopen(L"started.txt", L"wb");
  if (!out) return 1;
  std::fprintf(out, "args:%d\n%s\n", argc - 1, utf8.c_str());
  std::fclose(out);
  return 0;
}
