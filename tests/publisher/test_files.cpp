/*
 * Helpers that let tests set file times, unpack joined bzip2 streams and compare folder trees.
 * SetModified and BunzipAll throw std::runtime_error on failure. Snapshot reads a tree from disk
 * into a map, so two snapshots taken around an action can be compared with ==.
 */
#include "test_files.h"

#include <bzlib.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <stdexcept>
#include <vector>

namespace publisher_test {

namespace fs = std::filesystem;

void SetModified(const fs::path& path, std::int64_t unixSeconds) {
  // Access and modification time both get the whole second, with zero nanoseconds.
  struct timespec times[2] = {{unixSeconds, 0}, {unixSeconds, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("utimensat failed on " + path.string());
}

std::string BunzipAll(const std::string& data) {
  std::string out;
  std::size_t offset = 0;
  std::vector<char> buffer(1 << 16);
  while (offset < data.size()) {
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) throw std::runtime_error("init");
    stream.next_in = const_cast<char*>(data.data() + offset);
    stream.avail_in = static_cast<unsigned int>(data.size() - offset);
    int status = BZ_OK;
    while (status == BZ_OK) {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<unsigned int>(buffer.size());
      status = BZ2_bzDecompress(&stream);
      out.append(buffer.data(), buffer.size() - stream.avail_out);
      // All input is used and the output buffer still has room, so the stream is cut short;
      // without this the loop would spin on BZ_OK.
      if (status == BZ_OK && stream.avail_in == 0 && stream.avail_out != 0) status = -100;
    }
    // avail_in counts unread bytes: with 100 in total and 40 unread, the next stream starts at
    // offset 60.
    offset = data.size() - stream.avail_in;
    BZ2_bzDecompressEnd(&stream);
    if (status != BZ_STREAM_END) throw std::runtime_error("not a complete bzip2 stream");
  }
  return out;
}

TreeSnapshot Snapshot(const fs::path& root) {
  TreeSnapshot snapshot;
  // A missing root compares equal to an empty folder.
  if (!fs::exists(root)) return snapshot;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    std::string relative = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      snapshot[relative] = {"<dir>", 0, 0};
      continue;
    }
    struct stat info;
    ::stat(entry.path().c_str(), &info);
    snapshot[relative] = {ReadFile(entry.path().string()), info.st_ino,
                          info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
  }
  return snapshot;
}

}  // namespace publisher_test
