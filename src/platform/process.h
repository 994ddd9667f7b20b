#pragma once
// The running process: its program file, processor count, and the way it ends.
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Absolute path of the running program file.
[[nodiscard]] std::string ExecutablePath();
[[nodiscard]] unsigned CpuCount();
[[nodiscard]] int ProcessId();

// Ends the process with `code` (the Close button's action). A program or test may install a
// handler that ends it its own way; when the handler returns, the process ends at once.
[[noreturn]] void EndProcess(int code);
void SetEndProcessHandler(std::function<void(int)> handler);

// Asks the application to end its main loop (the window closes, the console stops waiting).
// A program installs the handler; without one nothing happens.
void RequestApplicationTerminate();
void SetApplicationTerminateHandler(std::function<void()> handler);

// Starts the program args[0] (looked up in PATH when it holds no "/"; on Windows as Windows
// looks a bare name up) with `args` in `folder`
// (empty: this process's folder), detached: its own session, no input, not our child. Does not
// wait for it. 0 or the error number of the start.
[[nodiscard]] int StartDetached(const std::vector<std::string>& args, const std::string& folder);

// Runs the script at `script` (a full path) in `folder`, detached and without a window: with
// /bin/sh on POSIX, with the system's cmd.exe in a console of its own that is never shown on
// Windows. Does not wait. 0 or the error number of the start.
[[nodiscard]] int StartHiddenScript(const std::string& script, const std::string& folder);

}  // namespace platform
