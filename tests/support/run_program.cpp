/*
 * Starts child programs with posix_spawn and waits for them. RunProgram sends both output streams
 * to files in a scratch folder and reads them after the child has ended, so a large output can't
 * block it as a full pipe would. StartProgram returns at once, and its pid is to be passed to
 * WaitProgram later.
 */
#include "run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "test_support.h"

extern char** environ;

namespace testing_support {
namespace {

// Starts `program` with its standard streams opened on the given files.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& out, const std::string& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // By convention the first argument is the program's own name, and a null pointer must end the
  // list.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number directly; the file actions are released before this
  // check so that a failure doesn't leak them.
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  return pid;
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  ScratchDir capture;
  const std::string outPath = capture / "out", errPath = capture / "err";
  ProgramResult result;
  result.exitCode = WaitProgram(Spawn(program, arguments, outPath, errPath));
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

int StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
  return Spawn(program, arguments, "/dev/null", "/dev/null");
}

int WaitProgram(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
