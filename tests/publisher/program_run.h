#pragma once
// Runs a program to its end with its output captured, as the end-to-end tests run
// `updater-cli`.
#include <string>
#include <vector>

namespace publisher_test {

struct ProgramResult {
  int exitCode = -1;  // -1 when it did not end normally
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] is the program's path) with standard input from /dev/null; output is
// collected through files under `scratch`, an existing folder.
[[nodiscard]] ProgramResult RunProgram(const std::vector<std::string>& argv,
                                       const std::string& scratch);

}  // namespace publisher_test
