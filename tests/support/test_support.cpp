/*
 * Helpers shared by the tests: scratch folders that remove themselves, whole-file reading and
 * writing, bzip2, MD5, repeatable random data and a message box sink that records. Paths are UTF-8
 * strings outside and become native paths only at the file system calls. Most helpers report
 * failure by throwing, which ends the test that called them.
 */
#include "test_support.h"

#include <bzlib.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {
namespace {

// The tests' paths are UTF-8; a path made from char8_t text is read as UTF-8 on every system
// (narrow text would be read in the ANSI code page on Windows).
fs::path Native(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path& path) {
  // The generic form uses forward slashes on every system, so tests can compare listed paths with
  // fixed text.
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

ScratchDir::ScratchDir() {
#ifdef _WIN32
  // No mkdtemp: a random name, made exclusively by create_directory.
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() / ("updater-test-" + std::to_string(random()));
    // create_directory returns false when the folder already exists, so a name in use leads to
    // another attempt and a folder is never shared.
    if (fs::create_directory(candidate)) path_ = Utf8(candidate);
  }
  if (path_.empty()) throw std::runtime_error("cannot make a scratch folder");
#else
  std::string pattern = (fs::temp_directory_path() / "updater-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so the pattern then holds the real path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

ScratchDir::~ScratchDir() {
  // A destructor must not throw, so errors of the clean-up are dropped.
  std::error_code ignored;
  // A test may have taken rights away from the folder; without them its entries could not be
  // removed.
  fs::permissions(Native(path_), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(Native(path_), ignored);
}

std::string ScratchDir::operator/(const std::string& relative) const {
  return path_ + "/" + relative;
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::path target = Native(path);
  // Missing parent folders are made first, so a test can write "system/data.dat" into an empty
  // scratch folder.
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(Native(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool Exists(const std::string& path) {
  return fs::exists(Native(path));
}

std::vector<std::string> ListFiles(const std::string& root) {
  std::vector<std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(Native(root))) {
    if (item.is_regular_file()) files.push_back(Utf8(fs::relative(item.path(), Native(root))));
  }
  // Directory iteration has no fixed order; sorting lets tests compare the whole list.
  std::sort(files.begin(), files.end());
  return files;
}

std::string Bzip2(const std::string& data, int level) {
  // bzip2 output can be larger than its input, by up to 1% plus 600 bytes: 1000 bytes get a buffer
  // of 1610. The call then sets the length to the size really used, and the buffer is cut to it.
  unsigned length = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
  std::string out(length, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                               static_cast<unsigned>(data.size()), level, 0, 0) != BZ_OK)
    throw std::runtime_error("bzip2 failed");
  out.resize(length);
  return out;
}

std::string Bunzip2(const std::string& data) {
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) throw std::runtime_error("bunzip2 init");
  std::string out;
  char buffer[65536];
  stream.next_in = const_cast<char*>(data.data());
  stream.avail_in = static_cast<unsigned>(data.size());
  int result = BZ_OK;
  for (;;) {
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    result = BZ2_bzDecompress(&stream);
    const std::size_t produced = sizeof buffer - stream.avail_out;
    out.append(buffer, produced);
    // A stream cut short never reports its end: once the input is used up and a round produces
    // nothing, the loop must stop, and the check below then throws.
    if (result != BZ_OK || (stream.avail_in == 0 && produced == 0)) break;
  }
  BZ2_bzDecompressEnd(&stream);
  if (result != BZ_STREAM_END) throw std::runtime_error("not one complete bzip2 stream");
  return out;
}

std::string Md5Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    // The high half of the byte comes first: 0xAF gives "af", and 0x05 keeps its leading zero as
    // "05".
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  // The standard fixes this generator's sequence, so the same size and seed give the same bytes on
  // every platform.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

void RecordingBoxes::Show(const platform::BoxMessage& box) {
  std::lock_guard lock(mutex_);
  boxes_.push_back(box);
}

std::vector<platform::BoxMessage> RecordingBoxes::All() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

std::vector<std::string> RecordingBoxes::Lines() const {
  std::vector<std::string> lines;
  // All takes the lock and returns a copy, so the loop runs without the lock and boxes shown
  // meanwhile don't disturb it.
  for (const auto& box : All()) lines.push_back(box.caption + ": " + box.text);
  return lines;
}

void RecordingBoxes::Clear() {
  std::lock_guard lock(mutex_);
  boxes_.clear();
}

}  // namespace testing_support
