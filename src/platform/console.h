#pragma once
// The terminal a console program writes to.
#include <cstdio>

namespace platform {

// Makes the console show the program's UTF-8 output as UTF-8 (Windows: SetConsoleOutputCP;
// POSIX terminals take the bytes as they are). Call once at start.
void UseUtf8Console();

// True when `stream` is a terminal that redraws a line in place ("\r" and the ANSI erase
// sequence): a tty on POSIX; on Windows a console that accepts virtual-terminal processing,
// which this call switches on. False for files and pipes, which get plain lines.
[[nodiscard]] bool IsRedrawingTerminal(std::FILE* stream);

}  // namespace platform
