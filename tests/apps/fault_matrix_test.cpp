// What updater-cli does when the server misbehaves: one row per fault, each stating the boxes,
// the status line, the exit status, and which files end up with their new content (every other
// file keeps its old content).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/file_system.h"
#include "run_program.h"
#include "test_support.h"
#include "update_server.h"

namespace {

using testing_support::Bzip2;
using testing_support::PublishedFile;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::UpdateServer;

using Script = UpdateServer::Script;

// The published update: one file big enough for a request of its own, three in one batch.
const std::vector<PublishedFile> kGame = {
    {"big.bin", testing_support::RandomBytes(300'000, 11), false, false, 1, 9'437'185},
    {"a.txt", "new a"},
    {"b\\c.txt", "new c"},
    {"d.txt", "new d"},
};

// The streams of the files a batch asks for, in its order.
std::vector<std::string> BatchStreams(const httplib::Request& request) {
  std::vector<std::string> streams;
  const std::string list = testing_support::Bunzip2(request.get_param_value("files"));
  // Names are separated by '*'. For "a.txt.bz2*d.txt.bz2" (19 characters) the passes take 0 to 9
  // and 10 to 19, then start is 20 and the loop ends. The min() turns npos into the list's size;
  // without it, end + 1 would wrap to 0 after the last name and the loop would never end.
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find('*', start), list.size());
    const std::string name = list.substr(start, end - start);
    // A name that is not in kGame adds no stream, so the result can be shorter than the list.
    for (const auto& file : kGame)
      if (file.path + ".bz2" == name) streams.push_back(Bzip2(file.content));
    start = end + 1;
  }
  return streams;
}

using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;

// Returning false tells the server that the script did not take the request, so a fault touches
// one path and the other files are still served. Path and answer are captured by value because the
// script runs long after this call has returned.
Script OnRequest(const std::string& path, Answer answer) {
  return [path, answer](const httplib::Request& request, httplib::Response& response) {
    if (request.path != path) return false;
    answer(request, response);
    return true;
  };
}

// One fault and all that is expected of it. A null script goes with the refused connection, where
// no request reaches the server.
struct Row {
  const char* fault;
  Script script;
  std::vector<std::string> boxes;  // each box's "caption: text" starts with these
  const char* status;
  int exitCode;
  // Local paths, such as b/c.txt, not the published b\c.txt: ExpectFiles compares them with the
  // result of LocalPath.
  std::vector<std::string> newFiles;
  bool refusedAddress = false;
};

std::vector<Row> Rows() {
  const std::string html = "<html><body>Internal Server Error</body></html>";
  // The message replaces the whole answer and no stream comes with it. That is why the three rows
  // using it expect only big.bin to be new, wherever in the batch the missing file stands. The
  // lambda keeps the bare pointer, so name must be a string literal or live as long as the rows.
  auto missing = [](const char* name) {
    return OnRequest("/download.php", [name](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string("Missing ") + name, "text/plain");
    });
  };
  return {
      {"connection refused",
       nullptr,
       {"Unable to download...: http://127.0.0.1:"},
       "Could not update files",
       1,
       {},
       true},
      {"reset mid-body",
       OnRequest("/big.bin.bz2",
                 [](const httplib::Request&, httplib::Response& response) {
                   // big.bin is fetched before the batch, and its broken transfer ends the run:
                   // the small files stay old too.
                   testing_support::AnswerHalfThenBreakOff(response, Bzip2(kGame[0].content), 0);
                 }),
       {"Unable to download...: big.bin"},
       "Could not update files",
       1,
       {}},
      {"HTTP 404 with an HTML body",
       OnRequest("/big.bin.bz2",
                 [](const httplib::Request&, httplib::Response& response) {
                   response.status = 404;
                   response.set_content("<html>Not Found</html>", "text/html");
                 }),
       {"Unable to download...: big.bin"},
       "Could not update files",
       1,
       {}},
      {"HTTP 500 with an HTML body",
       OnRequest("/download.php",
                 [html](const httplib::Request&, httplib::Response& response) {
                   // The box must quote the body, so both use the same html string. It is captured
                   // by value since Rows() has returned by the time the script runs. big.bin came
                   // earlier by its own request and stays new.
                   response.status = 500;
                   response.set_content(html, "text/html");
                 }),
       {"Unable to download...: " + html + "\nTotal Progress"},
       "Could not update files",
       1,
       {"big.bin"}},
      {"valid bzip2 of the wrong file",
       OnRequest("/big.bin.bz2",
                 [](const httplib::Request&, httplib::Response& response) {
                   // This stream decodes without an error, so only the hash check can tell that it
                   // is wrong. Unlike a failed transfer, a mismatch does not stop the run: the
                   // batch is still fetched and installed, but the exit status is 1.
                   response.set_content(Bzip2("another file"), "application/octet-stream");
                 }),
       {"big.bin: Hashes mismatch!"},
       "Could not update files",
       1,
       {"a.txt", "b/c.txt", "d.txt"}},
      // The batch asks for b\c.txt, a.txt, d.txt: moving big.bin to the front swapped a.txt.
      {"truncated stream",
       OnRequest("/download.php",
                 [](const httplib::Request& request, httplib::Response& response) {
                   const auto streams = BatchStreams(request);
                   response.set_content(streams[0] + streams[1].substr(0, 20),
                                        "application/octet-stream");
                 }),
       {"Unable to download...: a.txt"},
       "Could not update files",
       1,
       {"big.bin", "b/c.txt"}},
      {"stream followed by garbage",
       OnRequest("/download.php",
                 [](const httplib::Request& request, httplib::Response& response) {
                   std::string body;
                   // All three streams arrive whole before the garbage, so every file becomes new
                   // although the run reports failure. No file is left to blame, hence the empty
                   // name in the second box.
                   for (const auto& stream : BatchStreams(request)) body += stream;
                   response.set_content(body + "garbage", "application/octet-stream");
                 }),
       {"BZ_Error: -2: ", "Unable to download...: \nTotal Progress"},
       "Could not update files",
       1,
       {"big.bin", "a.txt", "b/c.txt", "d.txt"}},
      {"Missing, first of the batch",
       missing("a.txt.bz2"),
       {"Unable to download...: a.txt\nTotal Progress"},
       "Could not update files",
       1,
       {"big.bin"}},
      {"Missing, middle of the batch",
       missing("b\\c.txt.bz2"),
       {"Unable to download...: b\\c.txt\nTotal Progress"},
       "Could not update files",
       1,
       {"big.bin"}},
      {"Missing, last of the batch",
       missing("d.txt.bz2"),
       {"Unable to download...: d.txt\nTotal Progress"},
       "Could not update files",
       1,
       {"big.bin"}},
      {"stall",
       OnRequest("/big.bin.bz2",
                 [](const httplib::Request&, httplib::Response& response) {
                   // Same answer as in the reset row except for the last argument, and the same
                   // outcome is expected.
                   testing_support::AnswerHalfThenBreakOff(response, Bzip2(kGame[0].content), 4);
                 }),
       {"Unable to download...: big.bin"},
       "Could not update files",
       1,
       {}},
      {"redirect (not followed)",
       OnRequest("/big.bin.bz2",
                 [](const httplib::Request&, httplib::Response& response) {
                   response.set_redirect("/elsewhere/big.bin.bz2");
                 }),
       {"Unable to download...: big.bin"},
       "Could not update files",
       1,
       {}},
  };
}

class FaultMatrix : public ::testing::Test {
 protected:
  // The old content is built from the published path, "old b\c.txt" for b/c.txt. ExpectFiles
  // builds the same string, so the two must change together.
  static void InstallOldVersions(const ScratchDir& dir) {
    for (const auto& file : kGame)
      testing_support::WriteFile(dir / platform::LocalPath(file.path), "old " + file.path);
  }
  // Every file is new when listed, old otherwise; no temporary file is left.
  static void ExpectFiles(const ScratchDir& dir, const std::vector<std::string>& newFiles) {
    for (const auto& file : kGame) {
      const std::string local = platform::LocalPath(file.path);
      // An entry of newFiles that is not spelled as a local path matches nothing here, and the
      // file would then be expected to be old.
      const bool isNew = std::find(newFiles.begin(), newFiles.end(), local) != newFiles.end();
      EXPECT_EQ(ReadFile(dir / local), isNew ? file.content : "old " + file.path) << local;
    }
    for (const std::string& name : testing_support::ListFiles(dir.Path()))
      EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
  }
  // The timeout of 1 keeps the rows in which the server stops sending short. Options in extra go
  // after the common ones.
  static testing_support::ProgramResult Update(const ScratchDir& dir, const std::string& address,
                                               std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"--dir", dir.Path(), "--server", address, "--timeout", "1"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return testing_support::RunProgram(UPDATER_CLI_PATH, arguments);
  }
};

// Each row gets its own folder and server, so no file or script carries over to the next.
TEST_F(FaultMatrix, EveryFaultIsReportedAndLosesNothing) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.fault);
    ScratchDir dir;
    InstallOldVersions(dir);
    UpdateServer server;
    server.Publish(kGame);
    server.SetScript(row.script);
    const auto result =
        Update(dir, row.refusedAddress ? testing_support::RefusingAddress() : server.Address());
    EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
    std::size_t at = 0;
    for (const std::string& box : row.boxes) {
      // Each search starts where the previous box was found, so the boxes must appear in the
      // listed order. Once one is missing, at is npos and the later ones fail as well.
      at = result.err.find(box, at);
      EXPECT_NE(at, std::string::npos) << "box " << box << " in:\n" << result.err;
    }
    EXPECT_NE(result.out.find(std::string(row.status) + "\n"), std::string::npos) << result.out;
    ExpectFiles(dir, row.newFiles);
  }
}

// Both runs use one folder: the refused run must leave it untouched, and the same folder must then
// update fully with --insecure.
TEST_F(FaultMatrix, SelfSignedCertificateIsRefusedUnlessInsecure) {
  ScratchDir keys;
  const std::string certificate = keys / "cert.pem", key = keys / "key.pem";
  // Needs the openssl program. The test stops here if it fails, because the server cannot start
  // without both files.
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                         "-keyout " +
                         key + " -out " + certificate + " 2>/dev/null")
                            .c_str()),
            0);
  UpdateServer server(certificate, key);
  server.Publish(kGame);

  ScratchDir dir;
  InstallOldVersions(dir);
  const auto refused = Update(dir, server.Address());
  EXPECT_EQ(refused.exitCode, 1);
  // rfind with position 0 looks only at the start, so this box must be the very first output on
  // stderr.
  EXPECT_EQ(refused.err.rfind("Unable to download...: https://127.0.0.1:", 0), 0u) << refused.err;
  EXPECT_NE(refused.err.find("certificate"), std::string::npos) << refused.err;
  ExpectFiles(dir, {});

  const auto insecure = Update(dir, server.Address(), {"--insecure"});
  EXPECT_EQ(insecure.exitCode, 0) << insecure.err;
  ExpectFiles(dir, {"big.bin", "a.txt", "b/c.txt", "d.txt"});
}

}  // namespace
