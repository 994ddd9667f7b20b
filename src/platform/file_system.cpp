/*
 * Works on paths as plain text, without asking the system whether anything exists; both Extract
 * functions cut after the same last "/", so folder plus name gives the path back.
 */
#include "platform/file_system.h"

namespace platform {

std::string LocalPath(std::string_view manifestPath) {
  std::string local(manifestPath);
  for (char& c : local)
    if (c == '\\') c = '/';
  return local;
}

std::string ExtractFileDir(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace platform
