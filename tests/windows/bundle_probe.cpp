// bundle_probe: a Windows program that reads the resource bundle appended to its own file, as
// the updater does, and lists it in the form of `resource-bundle list`, after a line that says
// whether the file is signed:
//   signed: yes
//   string 64833 22
// Exit status: 0 listed, 1 no intact bundle.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "platform/resource_bundle.h"

namespace {

// The running program's file, read through Win32 only.
class OwnFile {
 public:
  OwnFile() {
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    if (length == 0 || length == std::size(path)) return;
    handle_ = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~OwnFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;

  [[nodiscard]] std::optional<std::uint64_t> Size() const {
    LARGE_INTEGER size{};
    if (handle_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle_, &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  [[nodiscard]] bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
    while (!out.empty()) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD got = 0;
      const auto want = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 20));
      if (!ReadFile(handle_, out.data(), want, &got, &at) || got == 0) return false;
      out = out.subspan(got);
      offset += got;
    }
    return true;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace

int main() {
  const OwnFile file;
  const std::optional<std::uint64_t> size = file.Size();
  if (!size) return 1;
  const platform::BundleLocation location =
      platform::LocateBundle(*size, [&file](std::uint64_t offset, std::span<std::uint8_t> out) {
        return file.ReadAt(offset, out);
      });
  std::printf("signed: %s\n", location.isSigned ? "yes" : "no");
  if (location.state != platform::BundleLocation::State::kFound) return 1;
  platform::Bytes bytes(location.length);
  if (!file.ReadAt(location.offset, bytes)) return 1;
  const std::optional<platform::ResourceBundle> bundle = platform::ParseResourceBundle(bytes);
  if (!bundle) return 1;
  for (const platform::ResourceEntry& entry : bundle->Entries()) {
    const char* type = entry.type == platform::ResourceType::kString ? "string" : "raw";
    const std::string key = entry.key.IsName() ? entry.key.name : std::to_string(entry.key.id);
    std::printf("%s %s %zu\n", type, key.c_str(), entry.data.size());
  }
  return 0;
}
