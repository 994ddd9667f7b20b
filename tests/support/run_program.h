#pragma once
// Runs a program of ours as a child process and collects what it printed.
#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `arguments`, stdin closed, stdout and stderr captured.
[[nodiscard]] ProgramResult RunProgram(const std::string& program,
                                       const std::vector<std::string>& arguments);

// Starts `program` (looked up in PATH when it holds no "/") without waiting: stdin, stdout and
// stderr go to /dev/null. Returns its pid.
[[nodiscard]] int StartProgram(const std::string& program,
                               const std::vector<std::string>& arguments);
// Waits for a started program; its exit status, or -1 when it did not exit normally.
int WaitProgram(int pid);

}  // namespace testing_support
