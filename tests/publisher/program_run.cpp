/*
 * Starts a program by its path, waits for its end and returns its exit code with both outputs,
 * which pass through run.out and run.err in the scratch folder; each run empties these files, so
 * runs at the same time need different folders.
 */
#include "program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

#include "test_files.h"

extern char** environ;

namespace publisher_test {

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& scratch) {
  // posix_spawn wants writable char pointers, so they lead into this copy, which must outlive the
  // call.
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const std::string outPath = scratch + "/run.out";
  const std::string errPath = scratch + "/run.err";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  int error = ::posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);

  ProgramResult result;
  // A program ended by a signal has no exit status; -1 cannot be mistaken for one, as those run
  // from 0 to 255.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

}  // namespace publisher_test
