// The reference batch endpoint, served by `php -S` and asked through libcurl.
#include <gtest/gtest.h>

#include "http_client.h"
#include "php_server.h"
#include "test_files.h"

namespace publisher_test {
namespace {

namespace fs = std::filesystem;

// download.php's limits.
constexpr std::size_t kMaxListBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxNames = 1348170;  // BATCH_LIMIT / 14 + 1
constexpr std::size_t kBigFileThreshold = 9437184;
constexpr std::size_t kMaxNameBytes = 4098;  // the longest published path, 4,094 bytes, + ".bz2"

class DownloadPhpTest : public ::testing::Test {
 protected:
  DownloadPhpTest() {
    InstallDownloadPhp(root());
    Publish("a.txt", "alpha");
    Publish("sub dir\\Ünïcode\\b.txt", "beta with blanks");
    Publish("data\\c.bin", RandomBytes(300000, 3));
    WriteFile(folder_ / "secret.bz2", "outside the server folder");  // must never be served
    fs::create_directories(root() / "folder.bz2");
    // PHP-FPM's default limit; the command-line php.ini has none.
    server_ = std::make_unique<PhpServer>(root(), std::vector<std::string>{"memory_limit=128M"});
  }

  // Places the ".bz2" of a published file, as `publish` does.
  void Publish(const std::string& manifestPath, const std::string& content) {
    std::string local = manifestPath;
    for (char& c : local)
      if (c == '\\') c = '/';
    contents_[manifestPath] = content;
    WriteFile(root() / (local + ".bz2"), Bzip2(content));
  }
  std::string Compressed(const std::string& manifestPath) {
    std::string local = manifestPath;
    for (char& c : local)
      if (c == '\\') c = '/';
    return ReadFile(root() / (local + ".bz2"));
  }
  std::string endpoint() const { return server_->url() + "download.php"; }
  fs::path root() const { return folder_ / "server"; }

  ScratchDir folder_;
  std::map<std::string, std::string> contents_;
  std::unique_ptr<PhpServer> server_;
};

TEST_F(DownloadPhpTest, AnswersTheListedStreamsConcatenatedInListOrder) {
  HttpAnswer answer =
      HttpPost(endpoint(), FilesField("data\\c.bin.bz2*sub dir\\Ünïcode\\b.txt.bz2*a.txt.bz2"));
  ASSERT_EQ(answer.error, "");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, Compressed("data\\c.bin") + Compressed("sub dir\\Ünïcode\\b.txt") +
                             Compressed("a.txt"));
  EXPECT_EQ(BunzipAll(answer.body), contents_["data\\c.bin"] + "beta with blanks" + "alpha");
}

TEST_F(DownloadPhpTest, NamesTheFirstMissingFileAndSendsNoStream) {
  struct Case {
    std::string list;
    std::string body;
  } cases[] = {
      {"a.txt.bz2*nope.bz2*b\\gone.bz2", "Missing nope.bz2"},
      {"sub dir\\Ünïcode\\gone.txt.bz2", "Missing sub dir\\Ünïcode\\gone.txt.bz2"},
      {"a.txt.bz2*download.php", "Missing download.php"},  // not a published file
      {"a.txt", "Missing a.txt"},
      {"folder.bz2", "Missing folder.bz2"},
  };
  for (const Case& c : cases) {
    HttpAnswer answer = HttpPost(endpoint(), FilesField(c.list));
    EXPECT_EQ(answer.status, 404) << c.list;
    EXPECT_EQ(answer.body, c.body) << c.list;
  }
}

TEST_F(DownloadPhpTest, RefusesNamesThatLeaveTheFolderAndFieldsThatAreNoList) {
  struct Case {
    std::string body;  // the whole form body
    long status;
    std::string answer;  // a part of the answer
  } cases[] = {
      {FilesField("..\\secret.bz2"), 400, "Refused: ..\\secret.bz2"},
      {FilesField("a.txt.bz2*sub dir/../../secret.bz2"), 400, "Refused"},
      {FilesField("/etc/passwd"), 400, "Refused"},
      {FilesField("\\\\host\\share\\x.bz2"), 400, "Refused"},
      {FilesField("C:\\secret.bz2"), 400, "Refused"},
      {FilesField(std::string("a.txt.bz2\0.php", 14)), 400, "Refused"},
      {FilesField("a.txt.bz2*"), 400, "Refused"},  // an empty name
      {RawFilesField("a.txt.bz2"), 400, "not a bzip2 stream"},
      {RawFilesField(Bzip2("a.txt.bz2*b.bz2").substr(0, 30)), 400, "not a bzip2 stream"},
      {"files=", 400, "no \"files\" field"},
      {"other=1", 400, "no \"files\" field"},
      {"files[]=1", 400, "no \"files\" field"},
  };
  for (const Case& c : cases) {
    HttpAnswer answer = HttpPost(endpoint(), c.body);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_NE(answer.body.find(c.answer), std::string::npos) << c.body << " -> " << answer.body;
    EXPECT_EQ(answer.body.find("outside the server folder"), std::string::npos);
    EXPECT_NE(answer.body.substr(0, 3), "BZh") << c.body;
  }
}

TEST_F(DownloadPhpTest, RefusesListsLongerThanTheCapOnceDecompressed) {
  // Exactly at the cap the list is read (and its first name is missing); one byte more is a
  // bomb. Both travel as a few hundred bytes.
  std::string list = "nope.bz2*" + std::string(kMaxListBytes - 9, 'x');
  HttpAnswer atCap = HttpPost(endpoint(), FilesField(list));
  EXPECT_EQ(atCap.status, 404);
  EXPECT_EQ(atCap.body, "Missing nope.bz2");
  HttpAnswer over = HttpPost(endpoint(), FilesField(list + "x"));
  EXPECT_EQ(over.status, 413);
  EXPECT_NE(over.body.find("longer than 16777216 bytes"), std::string::npos) << over.body;
  // As many names as a list may hold are walked in place, not split into an array that
  // would exhaust PHP's memory.
  HttpAnswer names =
      HttpPost(endpoint(), FilesField("a.txt.bz2" + std::string(kMaxNames - 1, '*') + "nope.bz2"));
  EXPECT_EQ(names.status, 400);
  EXPECT_EQ(names.body, "Refused: ");
}

std::string Repeated(const std::string& part, std::size_t times) {
  std::string text;
  text.reserve(part.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += part;
  return text;
}

TEST_F(DownloadPhpTest, RefusesANameLongerThanAnyPublishedPathWithoutExpandingIt) {
  // Lists of 16 MiB that bzip2 posts as a few hundred bytes, each one name (or a valid name and
  // then one) of a shape that costs most when split into parts, looked up or echoed.
  const std::string refused = "Refused: a name longer than 4098 bytes";
  const std::string longest = "sub dir/" + std::string(kMaxNameBytes - 12, 'n') + ".bz2";
  struct Case {
    const char* row;
    std::string list;
    long status;
    std::string body;
  } cases[] = {
      {"a letter and slashes", "x" + std::string(kMaxListBytes - 1, '/'), 413, refused},
      {"a letter and backslashes", "x" + std::string(kMaxListBytes - 1, '\\'), 413, refused},
      {"slashes only", std::string(kMaxListBytes, '/'), 413, refused},
      {"\"./\" over and over", Repeated("./", kMaxListBytes / 2), 413, refused},
      {"one long part", std::string(kMaxListBytes, 'x'), 413, refused},
      {"after a published name", "a.txt.bz2*x" + std::string(kMaxListBytes - 11, '/'), 413,
       refused},
      {"one byte beyond the longest name", longest + "x", 413, refused},
      {"the longest name", longest, 404, "Missing " + longest},
  };
  for (const Case& c : cases) {
    HttpAnswer answer = HttpPost(endpoint(), FilesField(c.list));
    ASSERT_EQ(answer.error, "") << c.row;
    EXPECT_EQ(answer.status, c.status) << c.row;
    if (answer.body.size() > 8192) {
      ADD_FAILURE() << c.row << ": an answer of " << answer.body.size() << " bytes";
      continue;
    }
    EXPECT_EQ(answer.body, c.body) << c.row;
  }
}

// Sizes of ".bz2" files that make the updater's batch rule exact: it closes a batch at the name
// that takes the sum above 18,874,368 bytes and batches no file above 9,437,184 bytes.
constexpr struct {
  const char* name;
  std::uintmax_t size;
} kBatchFiles[] = {
    {"pack/half 1.bin.bz2", kBigFileThreshold},  // with half 2: exactly the batch limit
    {"pack/half 2.bin.bz2", kBigFileThreshold},
    {"pack/last.bin.bz2", kBigFileThreshold},  // the biggest file a batch may end with
    {"pack/over.bin.bz2", kBigFileThreshold + 1},
};

TEST_F(DownloadPhpTest, RefusesWhatNoUpdaterBatchAsksForBeforeSendingAnything) {
  for (const auto& file : kBatchFiles) {  // sparse: only the sizes matter here
    WriteFile(root() / file.name, "");
    fs::resize_file(root() / file.name, file.size);
  }
  struct Case {
    const char* row;
    std::string list;
    std::string reason;  // a part of the answer
  } cases[] = {
      {"repeated name", "a.txt.bz2*data\\c.bin.bz2*a.txt.bz2", "a.txt.bz2 is listed twice"},
      {"one file by two spellings", "sub dir\\Ünïcode\\b.txt.bz2*./sub dir//Ünïcode/b.txt.bz2",
       "listed twice"},
      {"one name more than a batch can hold", "a.txt.bz2" + std::string(kMaxNames, '*'),
       "more than 1348170 names"},
      {"a name after the sum passed the batch limit",
       "pack/half 1.bin.bz2*pack/half 2.bin.bz2*a.txt.bz2*data\\c.bin.bz2",
       "before data\\c.bin.bz2 add up to 18874"},
      {"a file fetched by GET", "a.txt.bz2*pack\\over.bin.bz2", "has 9437185 bytes"},
      {"a decompression bomb", "a.txt.bz2*" + std::string(kMaxListBytes, 'x'),
       "longer than 16777216 bytes"},
  };
  for (const Case& c : cases) {
    HttpAnswer answer = HttpPost(endpoint(), FilesField(c.list));
    EXPECT_EQ(answer.status, 413) << c.row;
    if (answer.body.size() >= 256) {
      ADD_FAILURE() << c.row << ": a stream of " << answer.body.size() << " bytes went out";
      continue;
    }
    EXPECT_EQ(answer.body.rfind("Refused: ", 0), 0u) << c.row << ": " << answer.body;
    EXPECT_NE(answer.body.find(c.reason), std::string::npos) << c.row << ": " << answer.body;
  }
}

TEST_F(DownloadPhpTest, AnswersOnlyPost) {
  HttpAnswer answer = HttpGet(endpoint() + "?files=x");
  EXPECT_EQ(answer.status, 405);
  EXPECT_NE(answer.body.find("only POST"), std::string::npos);
}

TEST_F(DownloadPhpTest, StreamsTheBiggestBatchBeyondItsMemoryLimit) {
  // Files before the last one add up to exactly the batch limit, and the last is as big as a
  // batched file may be: 27 MiB, more than the script may hold.
  std::string expected;
  for (const auto& file : kBatchFiles) {
    if (file.size > kBigFileThreshold) continue;
    std::string content = RandomBytes(file.size, static_cast<unsigned>(expected.size()));
    WriteFile(root() / file.name, content);
    expected += content;
  }
  server_.reset();
  server_ = std::make_unique<PhpServer>(root(), std::vector<std::string>{"memory_limit=16M"});
  HttpAnswer answer =
      HttpPost(endpoint(), FilesField("pack/half 1.bin.bz2*pack/half 2.bin.bz2*pack/last.bin.bz2"));
  ASSERT_EQ(answer.error, "");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body.size(), 28311552u);
  EXPECT_TRUE(answer.body == expected) << "got " << answer.body.size() << " bytes";
}

}  // namespace
}  // namespace publisher_test
