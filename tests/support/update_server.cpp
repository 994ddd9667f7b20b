/*
 * Runs an httplib server on a thread of its own and answers from a map of URL paths to bodies.
 * Publish fills that map from a list of files: the compressed streams, their indexes where given,
 * and the manifest describing them. A GET or POST is recorded first, then offered to the script,
 * and only then answered from the map, or, for a POST to /download.php, with several bodies
 * joined. mutex_ guards the bodies, the records and the script, because the test's thread and the
 * server's threads share them.
 */
#include "update_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "engine/sha256.h"
#include "test_support.h"

namespace testing_support {

void AnswerHalfThenBreakOff(httplib::Response& response, std::string body, int stallSeconds) {
  auto data = std::make_shared<const std::string>(std::move(body));
  // httplib calls the provider again until the announced size is delivered or it returns false.
  // Without a stall, a body of 10 bytes sends 5 at offset 0 and returns true; the next call, at
  // offset 5, sends nothing and returns false, which ends the connection. With a stall the first
  // call already returns false, after its sleep.
  response.set_content_provider(
      data->size(), "application/octet-stream",
      [data, stallSeconds](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset == 0) sink.write(data->data(), data->size() / 2);
        if (stallSeconds) std::this_thread::sleep_for(std::chrono::seconds(stallSeconds));
        return offset == 0 && !stallSeconds;
      });
}
namespace {

// "data\a.bin" becomes "/data/a.bin". Nothing is percent-encoded, because Answer looks bodies up
// by the request's decoded path.
std::string UrlPathOf(std::string manifestPath) {
  for (char& c : manifestPath)
    if (c == '\\') c = '/';
  return "/" + manifestPath;
}

// Covers what an attribute in double quotes needs; an apostrophe or ">" may stand there as it is.
std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string HexUpper(std::int64_t value) {
  // A 64-bit value has at most 16 hex digits, so the buffer has room to spare. A negative value
  // prints as its two's complement: -1 gives sixteen F.
  char text[32];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::string RefusingAddress() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // sin_port stays 0, so bind lets the system pick a free port and getsockname reads it back. The
  // socket never listens, and closing it gives the port up again.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
}

std::string ManifestFor(const std::vector<PublishedFile>& files, const std::string& selfElement) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<files>\n" + selfElement;
  for (const PublishedFile& file : files) {
    // The size counts the compressed bytes that Publish serves, so both must compress at the same
    // level; the hash below is taken over the unpacked content.
    const std::size_t streamSize =
        file.stream.empty() ? Bzip2(file.content).size() : file.stream.size();
    xml += std::string("  <") + (file.critical ? "critical" : "normal") + " path=\"" +
           XmlEscaped(file.path) + "\" hash=\"" + Md5Hex(file.content) + "\" size=\"" +
           std::to_string(file.claimedSize ? file.claimedSize
                                           : static_cast<std::int64_t>(streamSize)) +
           "\"" + (file.length ? " length=\"" + std::to_string(*file.length) + "\"" : "") +
           (file.index.empty()
                ? ""
                : " chunks=\"" + engine::Sha256Hex(engine::Sha256Of(file.index)) + "\"") +
           " timestamp=\"" + HexUpper(file.timestamp) + "\"" + (file.once ? " once=\"once\"" : "") +
           "/>\n";
  }
  return xml + "</files>\n";
}

UpdateServer::UpdateServer(std::chrono::seconds sendTimeout)
    : server_(std::make_unique<httplib::Server>()) {
  Listen(sendTimeout);
}

UpdateServer::UpdateServer(const std::string& certificateFile, const std::string& keyFile)
    : server_(std::make_unique<httplib::SSLServer>(certificateFile.c_str(), keyFile.c_str())),
      tls_(true) {
  Listen(std::chrono::seconds(5));
}

void UpdateServer::Listen(std::chrono::seconds sendTimeout) {
  auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    Answer(request, response);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  // Idle connections close soon, so that stopping the server never waits long for them.
  server_->set_keep_alive_timeout(1);
  server_->set_write_timeout(sendTimeout);
  // Binding happens before the thread starts, so that port_ is set for Address and a failure can
  // still be thrown to whoever constructs the server.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind the test server");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the server runs would be lost and leave the listener waiting for ever.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

UpdateServer::~UpdateServer() {
  // Stopping comes first because it makes listen_after_bind return; a join before it would not
  // end. Both must be done before the members go, since the thread uses server_ and its handlers
  // use this object.
  server_->stop();
  thread_.join();
}

// Each Put takes the lock by itself, so a request arriving meanwhile can meet a mix of old and new
// bodies. Bodies from an earlier call that this list does not name stay until Remove.
void UpdateServer::Publish(const std::vector<PublishedFile>& files,
                           const std::string& selfElement) {
  for (const PublishedFile& file : files) {
    Put(UrlPathOf(file.path) + ".bz2", file.stream.empty() ? Bzip2(file.content) : file.stream);
    if (!file.index.empty()) Put(UrlPathOf(file.path) + ".bz2.chunks", file.index);
  }
  Put("/files.xml", ManifestFor(files, selfElement));
}

void UpdateServer::Put(const std::string& urlPath, std::string body) {
  std::lock_guard lock(mutex_);
  bodies_[urlPath] = std::move(body);
}

void UpdateServer::Remove(const std::string& urlPath) {
  std::lock_guard lock(mutex_);
  bodies_.erase(urlPath);
}

void UpdateServer::SetScript(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

std::string UpdateServer::Address() const {
  return (tls_ ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_) + "/";
}

// Returns a copy, which the caller can walk while the server goes on recording.
std::vector<RecordedRequest> UpdateServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void UpdateServer::Answer(const httplib::Request& request, httplib::Response& response) {
  RecordedRequest record{request.method, request.path, request.target, "",
                         request.get_header_value("Range")};
  if (request.path == "/download.php" && request.has_param("files")) {
    // A list that cannot be unpacked leaves a marker in the record, and the request still goes on
    // to the script.
    try {
      record.batchList = Bunzip2(request.get_param_value("files"));
    } catch (const std::exception&) {
      record.batchList = "<not bzip2>";
    }
  }
  // The script is copied under the lock but runs outside it: one that calls Put or Requests would
  // otherwise lock the same mutex twice.
  Script script;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(record);
    script = script_;
  }
  if (script && script(request, response)) return;
  // A GET of this path is not a batch; it is looked up in the map like other paths.
  if (request.path == "/download.php" && request.method == "POST") {
    AnswerBatch(request, response);
    return;
  }
  std::lock_guard lock(mutex_);
  auto found = bodies_.find(request.path);
  if (found == bodies_.end()) {
    response.status = 404;
    response.set_content("<html><body>404 Not Found</body></html>", "text/html");
    return;
  }
  response.set_content(found->second, "application/octet-stream");
}

void UpdateServer::AnswerBatch(const httplib::Request& request, httplib::Response& response) {
  std::string list;
  try {
    list = Bunzip2(request.get_param_value("files"));
  } catch (const std::exception&) {
    // No error status is set here or for a missing name below, so a client has to tell these
    // replies by their text and type.
    response.set_content("Bad request", "text/plain");
    return;
  }
  std::string body;
  // Held for the whole join, so that the batch comes from one state of the map.
  std::lock_guard lock(mutex_);
  std::size_t start = 0;
  // Names are separated by "*" and carry their ".bz2", being looked up as map keys. For
  // "a.bz2*b.bz2" (11 bytes) start goes 0, 6, 12 and the loop ends. With "<=" an empty list or a
  // trailing "*" still yields an empty name, looked up as "/".
  while (start <= list.size()) {
    std::size_t end = list.find('*', start);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(start, end - start);
    auto found = bodies_.find(UrlPathOf(name));
    if (found == bodies_.end()) {
      // One missing name replaces the whole answer; the bodies joined so far are dropped.
      response.set_content("Missing " + name, "text/plain");
      return;
    }
    body += found->second;
    start = end + 1;
  }
  response.set_content(body, "application/octet-stream");
}

}  // namespace testing_support
