#pragma once
// An entry that exists but that nobody can open for reading while this object lives: a bound
// socket on POSIX (a file without read permission would not stop root), a file held open
// without any sharing on Windows.
#include <string>

namespace testing_support {

class UnreadableFile {
 public:
  explicit UnreadableFile(const std::string& path);
  ~UnreadableFile();
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;

  [[nodiscard]] bool Made() const { return made_; }
  // The error number an open for reading meets: ENXIO, or 32 (a sharing violation).
  [[nodiscard]] static int OpenError();

 private:
  bool made_ = false;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace testing_support
