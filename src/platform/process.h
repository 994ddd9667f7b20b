#pragma once
// The running process: its program file, processor count, and the way it ends.
#include <functional>
#include <string>

namespace platform {

// Absolute path of the running program file.
[[nodiscard]] std::string ExecutablePath();
[[nodiscard]] unsigned CpuCount();
[[nodiscard]] int ProcessId();

// Ends the process with `code` (the Close button's action). A program or test may install a
// handler that ends it its own way; a handler may throw to unwind the calling thread instead.
// When the handler returns, the process ends at once.
[[noreturn]] void EndProcess(int code);
void SetEndProcessHandler(std::function<void(int)> handler);

// Thrown by handlers that turn EndProcess into an unwinding of the calling thread. It is not
// of the Exception family, so no exception box shows it.
struct ProcessEndRequest {
  int code;
};

// Asks the application to end its main loop (the window closes, the console stops waiting).
// A program installs the handler; without one nothing happens.
void RequestApplicationTerminate();
void SetApplicationTerminateHandler(std::function<void()> handler);

// Starts `script` with /bin/sh in `folder`, detached from this process (its own session, no
// terminal, output discarded), without waiting for it. 0 or the error number.
[[nodiscard]] int StartDetachedScript(const std::string& script, const std::string& folder);

}  // namespace platform
