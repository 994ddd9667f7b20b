#pragma once
// Reading the server folder as the updater reads the network: whoever can write that folder can
// plant a link, a FIFO or a device at any name in it, or a file of any size. Every read here
// goes through the server folder's descriptor without following a link anywhere below it
// (platform/folder.h), takes regular files only, never waits for one to open, and stops at a cap
// that the file's format sets.
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/folder.h"

namespace publisher {

// Opens the folder that holds `relative` ("/" separated, below `server`) and names the entry in
// it; 0 or the error number (platform::IsLinkRefusal for a link on the way).
[[nodiscard]] int OpenServerParent(const platform::Folder& server, const std::string& relative,
                                   platform::Folder& parent, std::string& name);

// Opens the regular file `relative` for reading; 0 or the error number:
// platform::kNotRegularFileError for anything but a regular file or for a link on the way.
[[nodiscard]] int OpenServerFile(const platform::Folder& server, const std::string& relative,
                                 platform::OsFile& file);

struct [[nodiscard]] ServerFileRead {
  enum class Result {
    kRead,        // `bytes` holds the whole file
    kMissing,     // nothing at the name
    kNotRegular,  // a link, a FIFO, a device or a folder at the name, or a link on the way
    kTooLarge,    // more than the cap (nothing kept)
    kFailed,      // `error` says why
  };
  Result result = Result::kFailed;
  std::string bytes;
  int error = 0;
};

// Reads the file `relative` whole, at most `cap` bytes of it.
[[nodiscard]] ServerFileRead ReadServerFile(const platform::Folder& server,
                                            const std::string& relative, std::size_t cap);

// The first part of `relative` below `server` that is a symbolic link, as a path; "" when
// there is none. For messages only: what is done goes through the descriptor, not this.
[[nodiscard]] std::string LinkOnTheWay(const std::filesystem::path& server,
                                       const std::string& relative);

// The refusal of something at `path` that is not a regular file.
[[nodiscard]] std::string NotRegularFileText(const std::string& path);

}  // namespace publisher
