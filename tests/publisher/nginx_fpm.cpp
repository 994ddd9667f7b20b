/*
 * Runs the shipped nginx and php-fpm configurations as real processes on loopback ports. The
 * constructor tries Start up to five times. Each try writes the filled-in configurations into the
 * work folder, starts php-fpm, waits for its port, and only then starts nginx, which is given that
 * port. A failed try and the destructor both end in Stop, so no child process is left running.
 */
#include "nginx_fpm.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "php_server.h"
#include "test_files.h"

extern char** environ;

namespace publisher_test {
namespace {

namespace fs = std::filesystem;

// PATH, then the folders Debian puts daemons in (often not in a user's PATH).
std::string FindProgram(bool (*matches)(const std::string& name)) {
  std::vector<std::string> folders;
  std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string folder; std::getline(path, folder, ':');) folders.push_back(folder);
  folders.insert(folders.end(), {"/usr/sbin", "/usr/local/sbin", "/sbin"});
  for (const std::string& folder : folders) {
    // With an error code, a folder that is missing or unreadable yields no entries instead of an
    // exception, so a stale part of PATH is skipped.
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      if (matches(name) && ::access(entry.path().c_str(), X_OK) == 0) return entry.path().string();
    }
  }
  return "";
}

bool IsNginx(const std::string& name) {
  return name == "nginx";
}

// "php-fpm", or Debian's versioned "php-fpm8.2".
bool IsPhpFpm(const std::string& name) {
  const std::string prefix = "php-fpm";
  // For "php-fpm8.2" the rest is "8.2" and passes, while a name such as "php-fpm-x" fails at the
  // hyphen. For the bare name nothing is left to search, which gives npos too.
  return name.rfind(prefix, 0) == 0 &&
         name.find_first_not_of("0123456789.", prefix.size()) == std::string::npos;
}

// The shipped text with every placeholder replaced; each must occur, and none may remain.
std::string Fill(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [placeholder, value] : values) {
    std::size_t at = text.find(placeholder);
    if (at == std::string::npos) throw std::runtime_error("no " + placeholder + " in the template");
    // The search resumes behind the inserted value, so a value that contains the placeholder
    // cannot cause an endless loop.
    for (; at != std::string::npos; at = text.find(placeholder, at + value.size()))
      text.replace(at, placeholder.size(), value);
  }
  // Placeholders are "@NAME@" with capitals and "_".
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
    // An "@" counts only when capitals or "_" follow and another "@" closes them: "@FPM@" is
    // caught, "user@host" is not.
    const std::size_t end = text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_", at + 1);
    if (end != std::string::npos && end > at + 1 && text[end] == '@')
      throw std::runtime_error("placeholder " + text.substr(at, end - at + 1) + " not filled in");
  }
  return text;
}

pid_t Spawn(std::vector<std::string> args, const fs::path& log) {
  std::vector<char*> argv;
  // These pointers lead into `args`, which must stay unchanged until the process has been started.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Appending keeps the output of earlier attempts. Descriptor 1 has to be opened before it is
  // duplicated to 2, so that errors land in the same log.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] must be a full path such as FindProgram returns.
  // It reports failure through its return value, not errno.
  int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

// Waits until `port` answers; false when `pid` ended first (its port was taken, say) or after
// a generous start-up time.
bool AwaitPort(pid_t& pid, int port) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // The child is checked before the port, so an answer from a stranger on that port is not taken
    // for a child that has already ended. This call also reaps the child, and -1 keeps End from
    // signalling a number the system may reuse.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return false;
    }
    if (LoopbackAnswers(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void End(pid_t& pid) {
  // kill treats 0 and -1 as groups of processes, so neither may reach it.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);  // both: fast shutdown, workers included
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}

}  // namespace

std::string NginxFpmServer::MissingPrograms() {
  std::string missing;
  if (FindProgram(IsNginx).empty()) missing += "nginx ";
  if (FindProgram(IsPhpFpm).empty()) missing += "php-fpm ";
  if (!missing.empty()) missing.pop_back();
  return missing;
}

NginxFpmServer::NginxFpmServer(const fs::path& root, const fs::path& workDir) {
  fs::create_directories(workDir / "temp");
  const std::string pool = ReadFile(SHIPPED_PHP_FPM_CONF);
  // The leading newline skips a setting that is commented out with ";". For a line
  // "pm.max_children = 20", the search finds "=" behind the blanks and atoi reads 20; without a
  // positive number workers_ keeps its value.
  const std::string key = "\npm.max_children";
  if (const std::size_t at = pool.find(key); at != std::string::npos) {
    const std::size_t equals = pool.find_first_not_of(" \t", at + key.size());
    if (equals != std::string::npos && pool[equals] == '=')
      if (const int n = std::atoi(pool.c_str() + equals + 1); n > 0) workers_ = n;
  }
  // Another process may take a port between the probe and the bind: try a few.
  for (int attempt = 0; attempt < 5; ++attempt)
    if (Start(root, workDir)) return;
  throw std::runtime_error("nginx or php-fpm did not start; see the logs in " + workDir.string());
}

bool NginxFpmServer::Start(const fs::path& root, const fs::path& workDir) {
  const int fpmPort = FreeLoopbackPort();
  // Neither port is bound yet, so the second probe may return the first number again.
  int webPort = FreeLoopbackPort();
  while (webPort == fpmPort) webPort = FreeLoopbackPort();
  const std::string fpmAddress = "127.0.0.1:" + std::to_string(fpmPort);
  const std::string work = workDir.string();

  WriteFile(work + "/pool.conf", Fill(ReadFile(SHIPPED_PHP_FPM_CONF), {{"@FPM@", fpmAddress}}));
  WriteFile(work + "/php-fpm.conf",
            "[global]\npid = " + work + "/php-fpm.pid\nerror_log = " + work +
                "/php-fpm.log\ndaemonize = no\ninclude = " + work + "/pool.conf\n");
  // Staying in the foreground keeps fpm_ the pid of the server itself, which AwaitPort and End
  // rely on; "daemon off" does the same for nginx.
  fpm_ = Spawn({FindProgram(IsPhpFpm), "--nodaemonize", "--fpm-config", work + "/php-fpm.conf"},
               workDir / "php-fpm.out");
  if (!AwaitPort(fpm_, fpmPort)) {
    Stop();
    return false;
  }

  WriteFile(work + "/site.conf", Fill(ReadFile(SHIPPED_NGINX_CONF),
                                      {{"@LISTEN@", "127.0.0.1:" + std::to_string(webPort)},
                                       {"@ROOT@", root.string()},
                                       {"@FPM@", fpmAddress}}));
  std::string http = "http {\n  access_log " + work + "/access.log;\n";
  // The temp paths built into nginx may lie in folders that an ordinary user cannot write to.
  for (const char* temp : {"client_body", "fastcgi", "proxy", "uwsgi", "scgi"})
    http += std::string("  ") + temp + "_temp_path " + work + "/temp/" + temp + ";\n";
  http += "  include " + work + "/site.conf;\n}\n";
  WriteFile(work + "/nginx.conf", "daemon off;\nworker_processes 1;\npid " + work +
                                      "/nginx.pid;\nerror_log " + work +
                                      "/error.log;\nevents { worker_connections 256; }\n" + http);
  nginx_ = Spawn({FindProgram(IsNginx), "-p", work + "/", "-c", work + "/nginx.conf", "-e",
                  work + "/error.log"},
                 workDir / "nginx.out");
  if (!AwaitPort(nginx_, webPort)) {
    Stop();
    return false;
  }
  // Set only once both programs have answered on their ports.
  url_ = "http://127.0.0.1:" + std::to_string(webPort) + "/";
  return true;
}

NginxFpmServer::~NginxFpmServer() {
  Stop();
}

void NginxFpmServer::Stop() {
  // The front end goes first, so nginx is never left running without the php-fpm behind it.
  End(nginx_);
  End(fpm_);
}

}  // namespace publisher_test
