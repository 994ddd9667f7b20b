#pragma once
// The download stage: every file the verification left in the list is fetched, big files by
// one request each, the others in batched requests to "download.php".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_record.h"

namespace engine {

class TDownloaderThread;

// A batch is closed once the sizes of its entries add up to more than this.
inline constexpr std::uint32_t kBatchLimit = 18 * 1'048'576;

// True when nothing had to be fetched or everything arrived with the right digest; false
// after the failure has been shown (status message 3).
[[nodiscard]] bool DownloadFiles(TDownloaderThread& worker, std::vector<File>& list);

// Creates every folder the entries' paths need ("\" separates folders). False after a box
// naming the folder that could not be created.
[[nodiscard]] bool CreateFolders(TDownloaderThread& worker, const std::vector<File>& list);

// The text compressed into one bzip2 stream (block size 9).
[[nodiscard]] std::string CompressFileList(std::string_view text);

// address + the path with "/" separators, percent-encoded, + ".bz2"; "%2F" is kept as "/".
[[nodiscard]] std::string BigFileAddress(const std::string& address, const std::u16string& path);

}  // namespace engine
