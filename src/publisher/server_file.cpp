/*
 * Opens server files in two steps: the relative path is split into its folder and its last name,
 * the folder is opened from the server's descriptor, and the name is then opened inside that
 * folder. ReadServerFile builds on this, turning error numbers into a result kind and filling a
 * buffer that grows up to the cap. The last two functions only make text for messages.
 */
#include "publisher/server_file.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/file_system.h"

namespace publisher {

int OpenServerParent(const platform::Folder& server, const std::string& relative,
                     platform::Folder& parent, std::string& name) {
  std::string folder = platform::ExtractFileDir(relative);
  if (!folder.empty()) folder.pop_back();  // its trailing "/"
  name = platform::ExtractFileName(relative);
  return server.OpenFolder(folder, parent);
}

int OpenServerFile(const platform::Folder& server, const std::string& relative,
                   platform::OsFile& file) {
  platform::Folder parent;
  std::string name;
  // A link among the parent folders gets the same error number as an entry that is not a regular
  // file, so callers have one value to test.
  if (const int error = OpenServerParent(server, relative, parent, name); error != 0)
    return platform::IsLinkRefusal(error) ? platform::kNotRegularFileError : error;
  return parent.OpenRegularFile(name, file);
}

ServerFileRead ReadServerFile(const platform::Folder& server, const std::string& relative,
                              std::size_t cap) {
  ServerFileRead read;
  platform::OsFile file;
  if (const int error = OpenServerFile(server, relative, file); error != 0) {
    read.result = error == ENOENT                           ? ServerFileRead::Result::kMissing
                  : error == platform::kNotRegularFileError ? ServerFileRead::Result::kNotRegular
                                                            : ServerFileRead::Result::kFailed;
    read.error = error;
    return read;
  }
  // One byte beyond the cap tells a longer file without holding it; the length the file had
  // when opened is no limit, since it may grow while it is read.
  const std::uint64_t length = file.RegularLength().value_or(0);
  if (length > cap) {
    read.result = ServerFileRead::Result::kTooLarge;
    return read;
  }
  // The spare byte lets a file that did not grow reach its end without a resize: for 10 bytes the
  // buffer is 11, one read can fill 10 and the next returns 0. It also keeps the buffer from being
  // empty, which doubling could not enlarge.
  read.bytes.resize(static_cast<std::size_t>(length) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == read.bytes.size()) {
      if (filled > cap) {
        read.bytes.clear();
        read.result = ServerFileRead::Result::kTooLarge;
        return read;
      }
      // With a cap of 100, 64 filled bytes grow to 101 and not 128; if all 101 get filled, the
      // check above reports kTooLarge.
      read.bytes.resize(std::min(cap + 1, filled * 2));
    }
    const std::int64_t got = file.Read(read.bytes.data() + filled, read.bytes.size() - filled);
    // The result stays at its default, kFailed; bytes read so far are dropped so that no caller
    // sees part of a file.
    if (got < 0) {
      read.error = platform::LastErrorNumber();
      read.bytes.clear();
      return read;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  read.bytes.resize(filled);
  read.result = ServerFileRead::Result::kRead;
  return read;
}

std::string LinkOnTheWay(const std::filesystem::path& server, const std::string& relative) {
  std::filesystem::path at = server;
  for (const std::string& part : platform::RelativePathParts(relative)) {
    at /= part;
    std::error_code error;
    // symlink_status looks at the entry itself without following it. A part that is missing or
    // cannot be examined does not count as a link, and the walk goes on.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(at, error))) return at.string();
  }
  return "";
}

std::string NotRegularFileText(const std::string& path) {
  return path +
         " is not a regular file (a link, a folder, a FIFO or a device): publish reads only the "
         "files it wrote there; move it away";
}

}  // namespace publisher
