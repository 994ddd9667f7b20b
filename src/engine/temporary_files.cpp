#include "engine/temporary_files.h"

#include <dirent.h>

#include <set>

#include "platform/file_system.h"
#include "platform/text.h"

namespace engine {

std::string TemporaryPathFor(const std::string& target) {
  return platform::ExtractFileDir(target) + "." + platform::ExtractFileName(target) +
         kTemporarySuffix;
}

bool IsTemporaryName(const std::string& fileName) {
  const std::string suffix = kTemporarySuffix;
  return fileName.size() > suffix.size() + 1 && fileName[0] == '.' &&
         fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void RemoveStaleTemporaries(const std::string& installDir, const std::vector<File>& entries) {
  std::set<std::string> folders{installDir + "/"};
  for (const File& entry : entries) {
    std::string local = platform::LocalPath(platform::Utf16ToUtf8(entry.path));
    folders.insert(installDir + "/" + platform::ExtractFileDir(local));
  }
  for (const std::string& folder : folders) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) continue;
    while (const dirent* item = ::readdir(dir)) {
      if (IsTemporaryName(item->d_name)) platform::DeleteFile(folder + item->d_name);
    }
    ::closedir(dir);
  }
}

}  // namespace engine
