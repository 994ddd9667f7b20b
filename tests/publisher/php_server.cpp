/*
 * Runs PHP's built-in web server as a child process and holds its process id until it is stopped.
 * The constructor takes a free port, Start spawns php on it and polls until the port answers, and
 * a start that returns false leads to another try with a new port. After a successful start url_
 * is set and the child lives until the destructor ends it.
 */
#include "php_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace publisher_test {
namespace {

namespace fs = std::filesystem;

sockaddr_in Loopback(int port) {
  // Port and address are stored in network byte order. Port 0 in a bind leaves the choice to the
  // kernel.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

PhpServer::PhpServer(const fs::path& root, const std::vector<std::string>& ini) {
  // Another process may take the port between the probe and php's bind: try a few.
  for (int attempt = 0; attempt < 5; ++attempt)
    if (Start(root, ini, FreeLoopbackPort())) return;
  throw std::runtime_error("php -S did not start; see " + root.string() + ".php.log");
}

bool PhpServer::Start(const fs::path& root, const std::vector<std::string>& ini, int port) {
  std::string listen = "127.0.0.1:" + std::to_string(port);
  std::vector<std::string> args = {PHP_EXECUTABLE};
  for (const std::string& setting : ini) {
    args.push_back("-d");
    args.push_back(setting);
  }
  args.insert(args.end(), {"-S", listen, "-t", root.string()});
  // These pointers lead into the strings of `args`, so `args` must not change from here until the
  // spawn. The null pointer marks the end of the list.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::string log = root.string() + ".php.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Appending keeps what an earlier attempt wrote, as up to five starts share this log.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error(std::string("cannot start ") + PHP_EXECUTABLE);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The child's exit is checked before the port, because a port held by another process would
  // answer too and pass for this server.
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {  // ended: the port was taken
      pid_ = -1;
      return false;
    }
    if (LoopbackAnswers(port)) {
      url_ = "http://" + listen + "/";
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop();
  return false;
}

PhpServer::~PhpServer() {
  Stop();
}

void PhpServer::Stop() {
  // After a reaped child pid_ is -1, and kill(-1) would signal every process the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

void InstallDownloadPhp(const fs::path& root) {
  fs::create_directories(root);
  fs::copy_file(DOWNLOAD_PHP, root / "download.php", fs::copy_options::overwrite_existing);
}

int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  // Binding to port 0 makes the kernel pick a port, and getsockname reads back which one.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

bool LoopbackAnswers(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace publisher_test
