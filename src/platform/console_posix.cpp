/*
 * Answers the terminal questions with isatty; UTF-8 output needs no setup here.
 */
#include <unistd.h>

#include "platform/console.h"

namespace platform {

void UseUtf8Console() {}

bool IsRedrawingTerminal(std::FILE* stream) {
  return ::isatty(::fileno(stream)) != 0;
}

}  // namespace platform
