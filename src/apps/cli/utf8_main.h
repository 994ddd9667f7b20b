#pragma once
// The entry point of the console programs (updater-cli, tavrosk): a program defines Utf8Main
// and links cli/utf8_main.cpp, which calls it from `main` on POSIX and from `wmain` on Windows.
// Either way the arguments arrive as UTF-8, whatever the ANSI code page, and the console shows
// the program's UTF-8 output as such (platform::UseUtf8Console). Windows programs link with
// -municode so that the C runtime calls wmain.

namespace cli {

// The program's own main; argv[argc] is null.
int Utf8Main(int argc, char** argv);

}  // namespace cli
