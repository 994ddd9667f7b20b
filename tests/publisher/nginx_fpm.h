#pragma once
// The deployment shipped in server/deploy run for real on 127.0.0.1: PHP-FPM with the shipped
// pool and nginx with the shipped site, both in the foreground, on free ports, with their own
// pid files, logs and temporary folders under a work folder, so that neither root nor a
// system-wide installation is needed. The shipped files' placeholders are filled in and nothing
// else of them changes; the few lines around them (nginx's main context, PHP-FPM's [global])
// are written here, as an operator's distribution supplies them.
//
// Under root the workers run as the shipped users (www-data for PHP-FPM, nobody for nginx), so
// the served folder must be readable by everyone.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace publisher_test {

class NginxFpmServer {
 public:
  // "" when nginx and php-fpm are installed, otherwise the names of the missing programs.
  [[nodiscard]] static std::string MissingPrograms();

  // Serves `root` (the server folder, download.php in it); `workDir` is created. Throws
  // std::runtime_error when a server does not start; its log is named in the message.
  NginxFpmServer(const std::filesystem::path& root, const std::filesystem::path& workDir);
  ~NginxFpmServer();
  NginxFpmServer(const NginxFpmServer&) = delete;
  NginxFpmServer& operator=(const NginxFpmServer&) = delete;

  // "http://127.0.0.1:PORT/"
  [[nodiscard]] const std::string& url() const { return url_; }
  // pm.max_children of the shipped pool: how many batches are answered at once.
  [[nodiscard]] int workers() const { return workers_; }

 private:
  bool Start(const std::filesystem::path& root, const std::filesystem::path& workDir);
  void Stop();

  pid_t fpm_ = -1;
  pid_t nginx_ = -1;
  std::string url_;
  int workers_ = 0;
};

}  // namespace publisher_test
