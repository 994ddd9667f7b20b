#pragma once
// The reference server run the way operators run it locally: `php -S 127.0.0.1:PORT -t ROOT`,
// on a free port found here, stopped (SIGTERM, then waited for) by the destructor. Its request
// log goes to a file beside ROOT.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace publisher_test {

class PhpServer {
 public:
  // `ini` holds "-d" settings such as "memory_limit=8M". Throws std::runtime_error when php
  // cannot be started or does not answer within a few seconds.
  explicit PhpServer(const std::filesystem::path& root, const std::vector<std::string>& ini = {});
  ~PhpServer();
  PhpServer(const PhpServer&) = delete;
  PhpServer& operator=(const PhpServer&) = delete;

  // "http://127.0.0.1:PORT/"
  [[nodiscard]] const std::string& url() const { return url_; }

 private:
  bool Start(const std::filesystem::path& root, const std::vector<std::string>& ini, int port);
  void Stop();

  pid_t pid_ = -1;
  std::string url_;
};

// Copies the reference download.php into `root`.
void InstallDownloadPhp(const std::filesystem::path& root);

// A port of 127.0.0.1 nobody listens on right now (the kernel's pick). Throws when none.
[[nodiscard]] int FreeLoopbackPort();
// Whether something accepts connections on 127.0.0.1:port.
[[nodiscard]] bool LoopbackAnswers(int port);

}  // namespace publisher_test
