// The deployment operators run when one machine is not enough (server/deploy): nginx serving
// the static files and PHP-FPM running download.php, each with the shipped configuration,
// started for real on 127.0.0.1 and used by the real updater-cli.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/folder_lock.h"
#include "http_client.h"
#include "nginx_fpm.h"
#include "php_server.h"
#include "run_program.h"
#include "test_files.h"
#include "update_server.h"

namespace publisher_test {
namespace {

using testing_support::ProgramResult;
using testing_support::RunProgram;

namespace fs = std::filesystem;

constexpr const char* kGame = "bin/game";

class DeploymentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = NginxFpmServer::MissingPrograms();
    if (!missing.empty()) GTEST_SKIP() << missing << " not installed (scripts/setup installs it)";
    // Under root the servers' workers run as other users, which must reach the files.
    fs::permissions(root_.Path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
    InstallDownloadPhp(server());
    server_ = std::make_unique<NginxFpmServer>(server(), root_ / "deploy");
  }

  void PublishGame(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments{game().string(), server().string(), "--critical", kGame};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    ProgramResult result = RunProgram(PUBLISH_PROGRAM, arguments);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  }
  ProgramResult Update(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments{"--dir",        install().string(), "--server",
                                       server_->url(), "--game",           kGame};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunProgram(UPDATER_CLI_PROGRAM, arguments);
  }

  fs::path game() const { return root_ / "game"; }
  fs::path server() const { return root_ / "server"; }
  fs::path install() const { return root_ / "install"; }

  ScratchDir root_;
  std::unique_ptr<NginxFpmServer> server_;
};

TEST_F(DeploymentTest, UpdaterInstallsAGameThroughNginxAndPhpFpm) {
  WriteFile(game() / kGame, "#!/bin/sh\necho game\n");
  // One file by GET, served by nginx; the others in batches, by PHP-FPM.
  WriteFile(game() / "data/world.pak", RandomBytes(9600000, 1));
  for (int i = 0; i < 30; ++i)
    WriteFile(game() / ("maps/Région Nord/zone #" + std::to_string(i) + ".map"),
              std::string(100 + i * 50, static_cast<char>('a' + i % 26)));
  // The key stays outside the server folder, as an operator keeps it.
  const fs::path key = root_ / "operator.key";
  const ProgramResult made = RunProgram(PUBLISH_PROGRAM, {"keygen", key.string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string publicKey = made.out.substr(0, made.out.find('\n'));

  // Unsigned first, then the same publication signed, as an operator who takes up signing does;
  // an updater given the key reads the manifest only with its signature, fetched from nginx.
  const struct {
    const char* name;
    std::vector<std::string> publish;
    std::vector<std::string> update;
  } cases[] = {
      {"unsigned", {}, {}},
      {"signed", {"--sign", key.string()}, {"--public-key", publicKey}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(install());
    PublishGame(c.publish);

    ProgramResult first = Update(c.update);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("Download complete"), std::string::npos) << first.out;
    TreeSnapshot source = Snapshot(game());
    TreeSnapshot installed = Snapshot(install());
    installed.erase("bin/data.dat");
    installed.erase("bin/serial.dat");
    installed.erase(engine::kRunLockName);
    ASSERT_EQ(installed.size(), source.size());
    for (const auto& [path, entry] : source) {
      ASSERT_TRUE(installed.count(path)) << path;
      EXPECT_TRUE(installed.at(path).content == entry.content) << path;
    }

    ProgramResult second = Update(c.update);
    ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("All files are up to date"), std::string::npos) << second.out;
  }
}

TEST_F(DeploymentTest, AnswersEachKindOfRequestByItsRule) {
  WriteFile(server() / "files.xml", "<files/>");
  WriteFile(server() / "readme.txt.bz2", Bzip2("read me"));
  WriteFile(server() / "readme.txt", "not published");
  WriteFile(server() / ".publish-staging/readme.txt.bz2", Bzip2("half written"));
  WriteFile(server() / "files.xml.sig", std::string(64, 's'));
  const std::string batch = FilesField("readme.txt.bz2");
  const std::string twice = FilesField("readme.txt.bz2*./readme.txt.bz2");
  // A few hundred bytes posted; split into its parts, this one name would take the worker
  // beyond its memory limit.
  const std::string longName = FilesField("x" + std::string(16 * 1024 * 1024 - 1, '/'));
  struct Case {
    const char* row;
    std::string path;
    const std::string* form;  // POST with this body; GET without
    long status;
    const char* header;  // a part of the header lines
  } cases[] = {
      {"the manifest, revalidated each time", "files.xml", nullptr, 200, "Cache-Control: no-cache"},
      {"its signature, the same", "files.xml.sig", nullptr, 200, "Cache-Control: no-cache"},
      {"a compressed file, kept briefly", "readme.txt.bz2", nullptr, 200,
       "Cache-Control: public, max-age=300, must-revalidate"},
      {"a batch, never cached", "download.php", &batch, 200, "Cache-Control: no-store"},
      {"a list no batch sends", "download.php", &twice, 413, "Content-Type: text/plain"},
      {"a name longer than any published path", "download.php", &longName, 413,
       "Content-Type: text/plain"},
      {"the batch endpoint is run, not shown", "download.php", nullptr, 405, "Allow: POST"},
      {"a file that is not published", "readme.txt", nullptr, 404, ""},
      {"publish's staging folder", ".publish-staging/readme.txt.bz2", nullptr, 404, ""},
  };
  for (const Case& c : cases) {
    const std::string url = server_->url() + c.path;
    HttpAnswer answer = c.form ? HttpPost(url, *c.form) : HttpGet(url);
    ASSERT_EQ(answer.error, "") << c.row;
    EXPECT_EQ(answer.status, c.status) << c.row << "\n" << answer.headers;
    EXPECT_NE(answer.headers.find(c.header), std::string::npos) << c.row << "\n" << answer.headers;
    if (c.form == &batch) {
      EXPECT_EQ(answer.body, Bzip2("read me")) << c.row;
    }
  }
}

// A connection that sends one request and then reads nothing, as a stalled player does.
class SlowReader {
 public:
  SlowReader(const std::string& url, const std::string& formBody) {
    const int port = std::stoi(url.substr(url.rfind(':') + 1));
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;  // before connecting, so that the window stays small
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot connect");
    const std::string request =
        "POST /download.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(formBody.size()) + "\r\n\r\n" + formBody;
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
      throw std::runtime_error("cannot send");
  }
  ~SlowReader() { ::close(fd_); }
  SlowReader(const SlowReader&) = delete;
  SlowReader& operator=(const SlowReader&) = delete;

  // The first bytes of the answer, left unread, once they arrived within `seconds`.
  std::string Peek(int seconds) const {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, seconds * 1000) != 1) return "";
    char start[12];
    ssize_t got = ::recv(fd_, start, sizeof start, MSG_PEEK);
    return got > 0 ? std::string(start, static_cast<std::size_t>(got)) : "";
  }

 private:
  int fd_ = -1;
};

TEST_F(DeploymentTest, PlayersWhoStopReadingHoldNoPhpWorker) {
  // The biggest batch, 27 MiB: far more than the sockets between PHP and the player hold.
  std::string list;
  for (const char* name : {"pack/one.bz2", "pack/two.bz2", "pack/three.bz2"}) {
    WriteFile(server() / name, "");
    fs::resize_file(server() / name, 9437184);
    list += std::string(list.empty() ? "" : "*") + name;
  }
  WriteFile(server() / "small.bz2", Bzip2("small"));
  ASSERT_GT(server_->workers(), 0);

  // One more stalled player than there are workers: each still gets its answer started.
  std::vector<std::unique_ptr<SlowReader>> stalled;
  for (int i = 0; i <= server_->workers(); ++i)
    stalled.push_back(std::make_unique<SlowReader>(server_->url(), FilesField(list)));
  for (std::size_t i = 0; i < stalled.size(); ++i)
    EXPECT_EQ(stalled[i]->Peek(60), "HTTP/1.1 200") << "stalled player " << i + 1;
  // And while they all stall, another player's batch is answered.
  HttpAnswer answer = HttpPost(server_->url() + "download.php", FilesField("small.bz2"), 60);
  ASSERT_EQ(answer.error, "");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, Bzip2("small"));
}

// A big file whose transfer broke off is taken up through nginx with a Range request for the
// rest (206 in its log); php -S ignores Range and sends the whole file, which is written afresh.
TEST_F(DeploymentTest, ABrokenOffBigFileIsTakenUpFromNginxAndFetchedWholeFromPhpS) {
  WriteFile(game() / kGame, "#!/bin/sh\necho game\n");
  const std::string world = RandomBytes(12'000'000, 2);
  WriteFile(game() / "data/world.pak", world);
  PublishGame();
  PhpServer php(server());
  const struct {
    const char* name;
    std::string url;
    bool rangeAnswered;
  } cases[] = {
      {"nginx with the shipped configuration", server_->url(), true},
      {"php -S", php.url(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(install());
    {
      // The first run's connection drops halfway through the big file.
      testing_support::UpdateServer dropping;
      dropping.Put("/files.xml", ReadFile(server() / "files.xml"));
      dropping.Put("/bin/game.bz2", ReadFile(server() / "bin/game.bz2"));
      const std::string stream = ReadFile(server() / "data/world.pak.bz2");
      dropping.SetScript([&stream](const httplib::Request& request, httplib::Response& response) {
        if (request.path != "/data/world.pak.bz2") return false;
        testing_support::AnswerHalfThenBreakOff(response, stream);
        return true;
      });
      ProgramResult broken = RunProgram(
          UPDATER_CLI_PROGRAM,
          {"--dir", install().string(), "--server", dropping.Address(), "--game", kGame});
      ASSERT_EQ(broken.exitCode, 1) << broken.out << broken.err;
    }
    std::vector<std::string> kept;
    for (const auto& [path, entry] : Snapshot(install()))
      if (path.ends_with(".journal") || path.ends_with(".partial")) kept.push_back(path);
    ASSERT_EQ(kept.size(), 2u) << ::testing::PrintToString(kept);

    const std::uintmax_t logBefore =
        fs::exists(root_ / "deploy/access.log") ? fs::file_size(root_ / "deploy/access.log") : 0;
    ProgramResult resumed = RunProgram(
        UPDATER_CLI_PROGRAM, {"--dir", install().string(), "--server", c.url, "--game", kGame});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
    EXPECT_TRUE(ReadFile(install() / "data/world.pak") == world);
    for (const auto& [path, entry] : Snapshot(install()))
      EXPECT_FALSE(path.ends_with(".journal") || path.ends_with(".partial")) << path;
    if (c.rangeAnswered) {
      const std::string log = ReadFile(root_ / "deploy/access.log").substr(logBefore);
      EXPECT_NE(log.find("\"GET /data/world.pak.bz2 HTTP/1.1\" 206 "), std::string::npos) << log;
    }
  }
}

// A big file changed in one byte is patched through nginx: its chunk index whole, then only the
// ranges of the ".bz2" that hold the changed chunk, a small part of the whole.
TEST_F(DeploymentTest, AChangedBigFileIsPatchedThroughNginx) {
  WriteFile(game() / kGame, "#!/bin/sh\necho game\n");
  std::string world = RandomBytes(12'000'000, 3);
  WriteFile(game() / "data/world.pak", world);
  PublishGame();
  ProgramResult first = Update();
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;

  world[world.size() / 2] ^= 1;
  WriteFile(game() / "data/world.pak", world);
  PublishGame();
  const std::uintmax_t logBefore = fs::file_size(root_ / "deploy/access.log");
  ProgramResult second = Update();
  ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
  EXPECT_TRUE(ReadFile(install() / "data/world.pak") == world);

  // "GET /data/world.pak.bz2 HTTP/1.1" 206 <bytes sent>
  const std::string log = ReadFile(root_ / "deploy/access.log").substr(logBefore);
  EXPECT_NE(log.find("\"GET /data/world.pak.bz2.chunks HTTP/1.1\" 200 "), std::string::npos) << log;
  std::uintmax_t sent = 0;
  const std::string ranged = "\"GET /data/world.pak.bz2 HTTP/1.1\" 206 ";
  for (std::size_t at = log.find(ranged); at != std::string::npos; at = log.find(ranged, at + 1))
    sent += std::stoull(log.substr(at + ranged.size()));
  EXPECT_GT(sent, 0u) << log;
  EXPECT_LT(sent, 2'200'000u) << log;
  EXPECT_EQ(log.find("\"GET /data/world.pak.bz2 HTTP/1.1\" 200 "), std::string::npos) << log;
}

}  // namespace
}  // namespace publisher_test
