#pragma once
// Helpers shared by the tests: scratch folders, real bzip2 and MD5, recorded message boxes.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  [[nodiscard]] const std::string& Path() const { return path_; }
  // Path of a relative name inside the folder ("/" separators).
  [[nodiscard]] std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

// Writes the file, creating its folders.
void WriteFile(const std::string& path, const std::string& content);
[[nodiscard]] std::string ReadFile(const std::string& path);
[[nodiscard]] bool Exists(const std::string& path);
// Every regular file below `root`, as relative paths with "/" separators, sorted.
[[nodiscard]] std::vector<std::string> ListFiles(const std::string& root);

// Block size `level` (1 to 9): blocks of level × 100 kB of input.
[[nodiscard]] std::string Bzip2(const std::string& data, int level = 9);
[[nodiscard]] std::string Bunzip2(const std::string& data);
[[nodiscard]] std::string Md5Hex(const std::string& data);
// Bytes that compress badly, so that sizes of compressed forms are easy to steer.
[[nodiscard]] std::string RandomBytes(std::size_t size, unsigned seed);

// Records every message box instead of showing it.
class RecordingBoxes : public platform::MessageBoxSink {
 public:
  void Show(const platform::BoxMessage& box) override;
  [[nodiscard]] std::vector<platform::BoxMessage> All() const;
  // "caption: text" per box, for readable failure output.
  [[nodiscard]] std::vector<std::string> Lines() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<platform::BoxMessage> boxes_;
};

}  // namespace testing_support
