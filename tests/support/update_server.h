#pragma once
// A real HTTP server on 127.0.0.1 that serves a published game the way the operator's server
// does: "files.xml", one ".bz2" per file, and the batch endpoint "download.php". Tests script
// faults through a hook that sees every request first.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct PublishedFile {
  std::string path;  // as the manifest gives it ("\" separators)
  std::string content;
  bool critical = false;
  bool once = false;
  std::int64_t timestamp = 1;
  // The size the manifest states; 0: the length of the compressed content. A claimed size
  // above the big-file threshold sends a small file down the big-file path.
  std::int64_t claimedSize = 0;
  // The "length" attribute, where the manifest gives one.
  std::optional<std::int64_t> length;
  // Served in place of the content's bzip2 stream when not empty (chunked_publication.h).
  std::string stream;
  // The chunk index beside the stream, named by the manifest, when not empty.
  std::string index;
};

// The manifest text for these files; `selfElement` (if any) is placed first.
[[nodiscard]] std::string ManifestFor(const std::vector<PublishedFile>& files,
                                      const std::string& selfElement = "");

struct RecordedRequest {
  std::string method;
  std::string path;    // decoded
  std::string target;  // as sent, with its percent-encoding
  // For "download.php": the decompressed list text.
  std::string batchList;
  // The Range header, "" where there was none.
  std::string range;
};

// Answers with the first half of `body` (its full length announced), then drops the
// connection, or, with `stallSeconds`, sends nothing more for that long first. The answer owns
// its data: a stalled one may outlive the test step that set it.
void AnswerHalfThenBreakOff(httplib::Response& response, std::string body, int stallSeconds = 0);

// An address on 127.0.0.1 where nothing listens.
[[nodiscard]] std::string RefusingAddress();

class UpdateServer {
 public:
  // Answers a request itself when it returns true.
  using Script = std::function<bool(const httplib::Request&, httplib::Response&)>;

  // Plain HTTP, or HTTPS with the certificate and key in these PEM files. A connection whose
  // answer the client has not taken any of for `sendTimeout` is dropped, as nginx's
  // send_timeout drops it.
  explicit UpdateServer(std::chrono::seconds sendTimeout = std::chrono::seconds(5));
  UpdateServer(const std::string& certificateFile, const std::string& keyFile);
  ~UpdateServer();

  // Publishes the files: their ".bz2" and the manifest.
  void Publish(const std::vector<PublishedFile>& files, const std::string& selfElement = "");
  // Serves `body` at `urlPath` ("/files.xml", "/data/a.bin.bz2").
  void Put(const std::string& urlPath, std::string body);
  void Remove(const std::string& urlPath);
  void SetScript(Script script);

  // "http://127.0.0.1:<port>/" (or https).
  [[nodiscard]] std::string Address() const;
  [[nodiscard]] std::vector<RecordedRequest> Requests() const;

 private:
  void Answer(const httplib::Request& request, httplib::Response& response);
  void AnswerBatch(const httplib::Request& request, httplib::Response& response);

  void Listen(std::chrono::seconds sendTimeout);

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> bodies_;
  std::vector<RecordedRequest> requests_;
  Script script_;
};

}  // namespace testing_support
