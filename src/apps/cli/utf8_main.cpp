#include "apps/cli/utf8_main.h"

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/text.h"

#ifdef _WIN32
// The arguments as UTF-16 (a folder named in any script), kept as UTF-8 inside.
int wmain(int argc, wchar_t** argv) {
  platform::UseUtf8Console();
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i)
    arguments.push_back(platform::Utf16ToUtf8(reinterpret_cast<const char16_t*>(argv[i])));
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return cli::Utf8Main(argc, pointers.data());
}
#else
int main(int argc, char** argv) {
  platform::UseUtf8Console();
  return cli::Utf8Main(argc, argv);
}
#endif
