// bundle_probe: a Windows program that reads the resource bundle appended to its own file
// through the platform library, as the updater does, and lists it in the form of
// `resource-bundle list`, after a line that says whether the file is signed:
//   signed: yes
//   string 64833 22
// Exit status: 0 listed, 1 no intact bundle.
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/program_resources.h"
#include "platform/resource_bundle.h"

namespace {

// Whether the running program's file carries an Authenticode certificate table after its bundle.
bool IsSigned() {
  platform::OsFile file;
  if (file.OpenRead(platform::ExecutablePath()) != 0) return false;
  const std::optional<std::uint64_t> size = file.RegularLength();
  if (!size) return false;
  return platform::LocateBundle(*size,
                                [&file](std::uint64_t offset, std::span<std::uint8_t> out) {
                                  return file.ReadAt(offset, out.data(), out.size()) == 0;
                                })
      .isSigned;
}

}  // namespace

int main() {
  std::printf("signed: %s\n", IsSigned() ? "yes" : "no");
  const platform::ResourceBundle& bundle = platform::ProgramResources::Running().Bundle();
  if (bundle.Entries().empty()) return 1;
  for (const platform::ResourceEntry& entry : bundle.Entries()) {
    const char* type = entry.type == platform::ResourceType::kString ? "string" : "raw";
    const std::string key = entry.key.IsName() ? entry.key.name : std::to_string(entry.key.id);
    std::printf("%s %s %zu\n", type, key.c_str(), entry.data.size());
  }
  return 0;
}
