#include "platform/program_resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/process.h"

namespace platform {
namespace {

// Closes the descriptor on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  [[nodiscard]] int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Reads exactly `size` bytes at `offset`; false on an error or a short file.
bool ReadAt(int fd, std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  while (size > 0) {
    ssize_t got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

ProgramResources ProgramResources::FromFile(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  const auto fileSize = static_cast<std::uint64_t>(info.st_size);
  if (fileSize < kBundleFooterSize) return {};

  BundleLocation location =
      LocateBundle(fileSize, [&fd](std::uint64_t offset, std::span<std::uint8_t> out) {
        return ReadAt(fd.Get(), offset, out.data(), out.size());
      });
  if (location.state != BundleLocation::State::kFound) return {};

  Bytes bytes(location.length);
  if (!ReadAt(fd.Get(), location.offset, bytes.data(), bytes.size())) return {};
  std::optional<ResourceBundle> bundle = ParseResourceBundle(bytes);
  if (!bundle) return {};
  return ProgramResources(std::move(*bundle));
}

const ProgramResources& ProgramResources::Running() {
  static const ProgramResources resources = FromFile(ExecutablePath());
  return resources;
}

std::optional<ByteView> ProgramResources::FindRawData(const ResourceKey& key) const {
  const ResourceEntry* entry = bundle_.Find(ResourceType::kRawData, key);
  if (!entry) return std::nullopt;
  return ByteView(entry->data);
}

std::optional<ByteView> ProgramResources::FindRawData(std::uint16_t id) const {
  return FindRawData(ResourceKey::Id(id));
}

std::optional<ByteView> ProgramResources::FindRawData(std::string_view name) const {
  if (name.empty()) return std::nullopt;
  return FindRawData(ResourceKey::Name(name));
}

std::optional<std::string> ProgramResources::FindString(std::uint16_t id) const {
  const ResourceEntry* entry = bundle_.Find(ResourceType::kString, ResourceKey::Id(id));
  if (!entry) return std::nullopt;
  return std::string(entry->data.begin(), entry->data.end());
}

int ReadWholeFile(const std::string& path, std::uint64_t cap, Bytes& out) {
  out.clear();
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return errno;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > cap) return EFBIG;
  out.resize(size);
  if (!ReadAt(fd.Get(), 0, out.data(), out.size())) {
    out.clear();
    return errno != 0 ? errno : EIO;
  }
  return 0;
}

int ReplaceFileAtomically(const std::string& path, ByteView contents) {
  std::error_code error;
  std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
  if (error) return error.value();
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return errno;

  std::string temporary = target.string() + ".XXXXXX";
  Descriptor fd(::mkstemp(temporary.data()));
  if (fd.Get() < 0) return errno;
  int result = 0;
  if (::fchmod(fd.Get(), info.st_mode & 07777) != 0 || !WriteAll(fd.Get(), contents) ||
      ::fsync(fd.Get()) != 0)
    result = errno != 0 ? errno : EIO;
  if (::close(fd.Release()) != 0 && result == 0) result = errno;
  if (result == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) result = errno;
  if (result != 0) ::unlink(temporary.c_str());
  return result;
}

}  // namespace platform
