// The Windows build's foundation: every dependency, linked statically into one program, does
// its job under Windows (Wine in CI). Each test drives one library through the calls the
// updater relies on, so a missing define, a wrong library variant or a lost runtime shows here.

// winsock2.h first: windows.h, which bzlib.h includes, must come after it.
#include <winsock2.h>
// The libraries under test, and the system's.
#include <bzlib.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <png.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// libcrypto must never read a configuration file by itself: a MinGW build looks for it below
// C:\usr\local\ssl, which any user can create, and a configuration can load code.
#ifndef OPENSSL_NO_AUTOLOAD_CONFIG
#error "libcrypto must be configured with no-autoload-config (scripts/windows/openssl.sh)"
#endif

namespace {

// A one-request HTTP server on 127.0.0.1: answers the first connection with `body` and keeps
// the request it received.
class LoopbackServer {
 public:
  // Binds to port 0 so that the system picks a free port, then reads the number back with
  // getsockname(). The socket is already listening when the constructor returns, so a client may
  // connect before the thread reaches accept(); the connection waits in the backlog.
  explicit LoopbackServer(std::string body) : body_(std::move(body)) {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener_ == INVALID_SOCKET ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      // port_ stays 0 and no thread starts, which is how a caller tells that setup failed. Stop()
      // then has nothing to join.
      return;
    }
    port_ = ntohs(address.sin_port);
    // Started in the body, not in the initialiser list: served_ and request_ are declared after
    // thread_ and must exist before Serve() touches them.
    thread_ = std::thread([this] { Serve(); });
  }

  // The thread must end before its listening socket is closed, and Winsock may be released only
  // after the last socket call.
  ~LoopbackServer() {
    Stop();
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    if (started_) WSACleanup();
  }

  int port() const { return port_; }
  // The request it received; waits until the server is done with its one connection.
  const std::string& request() {
    // Joining the thread makes request_ complete and readable without a lock. Call this only after
    // the client has made its request: earlier, Poke() could take the one connection the server
    // accepts. Later calls find no thread to join and return the same text.
    Stop();
    return request_;
  }

 private:
  // Ends the server thread, whether or not a client came. It may run repeatedly, as request() and
  // the destructor both call it; after the first join the thread is no longer joinable.
  void Stop() {
    if (!thread_.joinable()) return;
    // A client that never came leaves accept() waiting: connect once to release it.
    if (!served_) Poke();
    thread_.join();
  }

  void Serve() {
    SOCKET client = accept(listener_, nullptr, nullptr);
    // Set before the request is read, and also when accept() fails: from here on the thread no
    // longer waits for a connection, so Stop() needs no poke.
    served_ = true;
    if (client == INVALID_SOCKET) return;
    char buffer[4096];
    // TCP may deliver the request in pieces, so it is gathered until the blank line that ends the
    // headers. A request body is not waited for, which suits GET. A poke closes without sending,
    // so recv() returns 0 and request_ stays empty.
    while (request_.find("\r\n\r\n") == std::string::npos) {
      int got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request_.append(buffer, got);
    }
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                         "\r\nConnection: close\r\n\r\n" + body_;
    send(client, answer.data(), static_cast<int>(answer.size()), 0);
    shutdown(client, SD_SEND);
    closesocket(client);
  }

  // Connects to the server's own port and closes at once, only to make accept() return. The result
  // is ignored because no data is exchanged.
  void Poke() {
    SOCKET poke = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port_));
    connect(poke, reinterpret_cast<sockaddr*>(&address), sizeof address);
    closesocket(poke);
  }

  std::string body_;
  bool started_ = false;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
  // Atomic because the server thread writes it while Stop() reads it on the caller's thread.
  // request_ needs no such care, being read only after the join.
  std::atomic<bool> served_ = false;
  std::string request_;
};

// libcurl's write callback. The data has no terminating zero, so its length is passed on, and
// returning any other count than the one received would make libcurl abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

TEST(Toolchain, CurlUsesSchannel) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info->ssl_version, nullptr);
  EXPECT_NE(std::string_view(info->ssl_version).find("Schannel"), std::string_view::npos)
      << info->ssl_version;
  EXPECT_TRUE(info->features & CURL_VERSION_SSL);
}

TEST(Toolchain, CurlFetchesFromLoopbackServer) {
  const std::string body = "<files/>\n";
  LoopbackServer server(body);
  ASSERT_NE(server.port(), 0);
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_ALL), CURLE_OK);
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/files.xml";
  std::string received;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  curl_global_cleanup();
  // Checked only after the cleanup calls, since a failed ASSERT leaves the test at once and would
  // skip them.
  ASSERT_EQ(result, CURLE_OK) << curl_easy_strerror(result);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(received, body);
  // The transfer is over, so request() can join the server. Only the request line is compared,
  // because the Host header holds a port that changes from run to run.
  EXPECT_EQ(server.request().substr(0, server.request().find("\r\n")), "GET /files.xml HTTP/1.1");
}

TEST(Toolchain, Bzip2RoundTrip) {
  std::string input;
  for (int i = 0; input.size() < 300000; ++i) input += "line " + std::to_string(i * 7919) + "\n";
  // Room for bzip2's worst case, one percent more than the input plus 600 bytes: about 303,600 for
  // 300,000.
  std::vector<char> compressed(input.size() + input.size() / 100 + 600);
  unsigned int compressed_size = static_cast<unsigned int>(compressed.size());
  ASSERT_EQ(BZ2_bzBuffToBuffCompress(compressed.data(), &compressed_size, input.data(),
                                     static_cast<unsigned int>(input.size()), 9, 0, 0),
            BZ_OK);
  // The last character is the block size, the 9 passed to the compressor above.
  EXPECT_EQ(std::string(compressed.data(), 4), "BZh9");
  EXPECT_LT(compressed_size, input.size() / 2);
  // Exactly the original size: output that came out longer would fail with an error instead of
  // being cut.
  std::string output(input.size(), '\0');
  unsigned int output_size = static_cast<unsigned int>(output.size());
  ASSERT_EQ(BZ2_bzBuffToBuffDecompress(output.data(), &output_size, compressed.data(),
                                       compressed_size, 0, 0),
            BZ_OK);
  EXPECT_EQ(output_size, input.size());
  EXPECT_TRUE(output == input);
}

TEST(Toolchain, EvpMd5) {
  struct Case {
    std::string_view input, digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
  };
  for (const Case& c : cases) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ASSERT_EQ(EVP_Digest(c.input.data(), c.input.size(), md, &length, EVP_md5(), nullptr), 1)
        << "input \"" << c.input << "\"";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
      // High half first: the byte 0x90 that starts the digest of "abc" becomes "9", then "0".
      hex += "0123456789abcdef"[md[i] >> 4];
      hex += "0123456789abcdef"[md[i] & 15];
    }
    EXPECT_EQ(hex, c.digest) << "input \"" << c.input << "\"";
  }
}

TEST(Toolchain, PugixmlParses) {
  // "data\café.pak" in UTF-8: attribute text comes back byte for byte.
  const char xml[] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<files><file name=\"data\\caf\xc3\xa9.pak\" size=\"12\"/></files>";
  pugi::xml_document document;
  pugi::xml_parse_result result = document.load_string(xml);
  ASSERT_TRUE(result) << result.description();
  pugi::xml_node file = document.child("files").child("file");
  EXPECT_STREQ(file.attribute("name").value(), "data\\caf\xc3\xa9.pak");
  EXPECT_EQ(file.attribute("size").as_int(), 12);
  // Loading again discards the earlier tree and leaves `file` dangling, so this check comes last.
  EXPECT_EQ(document.load_string("<files><file></files>").status,
            pugi::status_end_element_mismatch);
}

TEST(Toolchain, PngRoundTrip) {
  // 3 x 2 RGBA, every pixel different, one half transparent.
  const std::vector<std::uint8_t> pixels = {
      255, 0,  0,  255, 0,  255, 0,  128, 0,   0,   255, 0,
      10,  20, 30, 40,  50, 60,  70, 80,  255, 255, 255, 255,
  };
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 3;
  image.height = 2;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer, the call only reports the size needed. The row stride of 0 means rows without
  // padding, here 3 x 4 = 12 bytes each.
  ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
      << image.message;
  std::vector<std::uint8_t> encoded(size);
  ASSERT_TRUE(
      png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels.data(), 0, nullptr))
      << image.message;
  ASSERT_GT(size, 8u);
  EXPECT_EQ(std::memcmp(encoded.data(), "\x89PNG\r\n\x1a\n", 8), 0);

  png_image decoded{};
  decoded.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&decoded, encoded.data(), size)) << decoded.message;
  EXPECT_EQ(decoded.width, 3u);
  EXPECT_EQ(decoded.height, 2u);
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it: 3 x 2 x 4 = 24 bytes.
  decoded.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(decoded));
  ASSERT_TRUE(png_image_finish_read(&decoded, nullptr, out.data(), 0, nullptr)) << decoded.message;
  EXPECT_EQ(out, pixels);
}

// A folder of its own below the user's temporary folder, removed with what it holds.
class WideFolder {
 public:
  WideFolder() {
    wchar_t temp[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    // GetTempPathW ends its result with a backslash, so none is added. The process id keeps test
    // programs running at the same time apart.
    path_ =
        std::wstring(temp, length) + L"updater-toolchain-" + std::to_wstring(GetCurrentProcessId());
    created_ = CreateDirectoryW(path_.c_str(), nullptr) != 0;
  }
  // Deletes the files directly inside, then the folder, which Windows removes only when empty. The
  // listing also yields "." and "..", on which DeleteFileW merely fails. A subfolder would stay
  // behind, and the folder with it.
  ~WideFolder() {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((path_ + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        DeleteFileW((path_ + L"\\" + entry.cFileName).c_str());
      } while (FindNextFileW(find, &entry));
      FindClose(find);
    }
    RemoveDirectoryW(path_.c_str());
  }
  bool created() const { return created_; }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
  bool created_ = false;
};

TEST(Toolchain, Utf16PathWithArabicAndAccentedLetters) {
  WideFolder folder;
  ASSERT_TRUE(folder.created()) << GetLastError();
  // "ملف café Ünïcödé.txt": Arabic and accented Latin letters, none in one ANSI code page.
  const std::wstring name = L"\u0645\u0644\u0641 caf\u00e9 \u00dcn\u00efc\u00f6d\u00e9.txt";
  const std::wstring path = folder.path() + L"\\" + name;
  const std::string content = "game data\r\n";

  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD written = 0;
  BOOL wrote =
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  // Closed before the checks, as a failed ASSERT would leave the handle open. It was opened
  // without sharing, so the read below could not open the file while it lived.
  CloseHandle(file);
  ASSERT_TRUE(wrote) << GetLastError();
  ASSERT_EQ(written, content.size());

  file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  char buffer[64];
  DWORD read = 0;
  BOOL got = ReadFile(file, buffer, sizeof buffer, &read, nullptr);
  CloseHandle(file);
  ASSERT_TRUE(got) << GetLastError();
  EXPECT_EQ(std::string(buffer, read), content);

  // The folder lists the very name, not a code page's approximation of it.
  WIN32_FIND_DATAW entry;
  // The pattern leaves out "." and "..", so the first entry found is the file just written.
  HANDLE find = FindFirstFileW((folder.path() + L"\\*.txt").c_str(), &entry);
  ASSERT_NE(find, INVALID_HANDLE_VALUE) << GetLastError();
  FindClose(find);
  EXPECT_TRUE(entry.cFileName == name);
}

}  // namespace
